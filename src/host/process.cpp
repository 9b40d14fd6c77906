/*
 * Starts a program with fork and execve and collects its output, how it ended and whether it ran
 * out of time. run_process prepares the data and pipes before forking; child_main then sets up the
 * child and executes the program. A close-on-exec status pipe carries a StartFailure if setup or
 * execve fails and otherwise just reaches end of file. After that the parent polls both output
 * pipes and a pidfd until all are finished or the deadline passes. It reaps the child last, so
 * that the process group id stays valid for kill.
 */
#include "host/process.hpp"

#include "host/fault_seam.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include <fmt/format.h>

namespace velmoran::host {

namespace {

// Owns one descriptor and closes it on reset or destruction; -1 means none. Copying is deleted
// because two owners would close the same number twice.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string errno_text(const char* what, int err) {
  return fmt::format("{}: {} (os error {})", what, std::strerror(err), err);
}

// Moves a descriptor to 3 or above, so that setting up the child's standard streams
// cannot overwrite it when the parent runs with one of them closed.
int above_stdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(above_stdio(fds[0]));
  write_end.reset(above_stdio(fds[1]));
  return read_end.open() && write_end.open();
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this target"
#endif

// socket() and io_uring_setup() (whose rings can open sockets as well) fail with EACCES;
// system calls of another ABI end the process, so they cannot go around the filter.
const std::array<sock_filter, 10>& no_network_filter() {
  // Jump counts are relative to the next instruction, so inserting one shifts the targets. A match
  // on socket, the sixth instruction, skips 3 and lands on the last one, the EACCES return; an x32
  // number skips 3 from the fifth and lands on the kill before it. The architecture is checked
  // first because system call numbers differ between architectures.
  static const std::array<sock_filter, 10> filter = {{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u /* x32 ABI */, 3, 0),
#else
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0xffffffffu, 3, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 2, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
  }};
  return filter;
}

// What the child reports through the status pipe when it cannot reach exec.
struct StartFailure {
  int stage;
  int err;
};
constexpr const char* kStages[] = {"cannot change to the working folder", "cannot set up the child's descriptors",
                                   "cannot install the network filter", "cannot execute the program"};

// errno is stored before write can change it. _exit leaves out the exit handlers and stream
// buffers copied from the parent.
[[noreturn]] void child_fail(int status_fd, int stage) {
  StartFailure f{stage, errno};
  [[maybe_unused]] auto n = ::write(status_fd, &f, sizeof f);
  ::_exit(127);
}

// Runs between fork and exec: async-signal-safe calls only, everything prepared before.
[[noreturn]] void child_main(const char* program, char* const* argv, char* const* envp, const char* cwd,
                             const sock_fprog* filter, int devnull, int out_fd, int err_fd, int status_fd,
                             bool private_files, pid_t die_with) {
  ::setpgid(0, 0);
  if (private_files) ::umask(077);
  if (die_with > 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // The death signal covers only a parent that ends after the prctl; one that ended earlier
    // shows as a changed parent id.
    if (::getppid() != die_with) ::_exit(127);  // the parent is already gone
  }
  // Blocked and ignored signals stay so across execve, so the program would otherwise inherit the
  // parent's settings.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);

  // The sources are 3 or above, so each dup2 makes a real copy without close-on-exec, which stays
  // open in the program.
  if (::dup2(devnull, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) child_fail(status_fd, 1);
  if (cwd != nullptr && ::chdir(cwd) != 0) child_fail(status_fd, 0);
  // Keep the status pipe (close-on-exec) and nothing else beyond the three streams.
  const unsigned keep = static_cast<unsigned>(status_fd);
  // With the status pipe at 3 nothing lies between it and the streams, and a range from 3 to 2
  // would be invalid.
  if (keep > 3) ::syscall(SYS_close_range, 3u, keep - 1, 0u);
  ::syscall(SYS_close_range, keep + 1, ~0u, 0u);

  if (filter != nullptr) {
    // The kernel refuses a filter from an unprivileged process without this flag. Once installed,
    // the filter survives execve and passes to child processes.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) child_fail(status_fd, 2);
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, filter) != 0) child_fail(status_fd, 2);
  }
  ::execve(program, argv, envp);
  child_fail(status_fd, 3);
}

// Keeps the start of a stream: with a cap of 10 and 8 bytes held, a chunk of 5 adds 2.
void append_capped(std::string& to, const char* data, std::size_t n, std::size_t cap) {
  if (to.size() < cap) to.append(data, std::min(n, cap - to.size()));
}

}  // namespace

std::expected<ProcessResult, std::string> run_process(const ProcessRequest& request) {
  if (!request.program.is_absolute())
    return std::unexpected(fmt::format("program path is not absolute: {}", request.program.string()));

  // Everything the child touches is built here, before fork.
  const std::string program = request.program.string();
  std::vector<std::string> arg_store;
  arg_store.reserve(request.args.size() + 1);
  arg_store.push_back(program);
  arg_store.insert(arg_store.end(), request.args.begin(), request.args.end());
  // The pointers are taken only once arg_store is complete: growing it later could move the
  // strings and leave them dangling. execve needs the closing null.
  std::vector<char*> argv;
  for (auto& a : arg_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = request.env;
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = request.cwd.string();
  // Fetched even when the network is allowed, so that the static is initialised in the parent and
  // not between fork and exec.
  const auto& filter = no_network_filter();
  sock_fprog fprog{static_cast<unsigned short>(filter.size()), const_cast<sock_filter*>(filter.data())};

  Fd devnull(above_stdio(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (!devnull.open()) return std::unexpected(errno_text("cannot open /dev/null", errno));
  Fd out_r, out_w, err_r, err_w, status_r, status_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w) || !make_pipe(status_r, status_w))
    return std::unexpected(errno_text("cannot create pipes", errno));

  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  const pid_t parent = request.die_with_parent ? ::getpid() : 0;
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(errno_text("cannot fork", errno));
  if (pid == 0)
    child_main(program.c_str(), argv.data(), envp.data(), cwd.empty() ? nullptr : cwd.c_str(),
               request.deny_network ? &fprog : nullptr, devnull.get(), out_w.get(), err_w.get(), status_w.get(),
               request.private_files, parent);

  ::setpgid(pid, pid);  // also from here, so that the group exists whoever runs first
  stop_point("process-started");
  // The parent must drop its write ends, or its reads would never see end of file, even after the
  // child has ended.
  out_w.reset();
  err_w.reset();
  status_w.reset();

  auto reap = [pid]() {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };

  StartFailure failure{};
  ssize_t got;
  // Blocks until the child reports a failure or its end of the pipe closes, which a successful
  // execve does by itself.
  while ((got = ::read(status_r.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    reap();
    const int stage = failure.stage >= 0 && failure.stage < 4 ? failure.stage : 3;
    return std::unexpected(errno_text(kStages[stage], failure.err) + ": " + program);
  }

  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.open()) {
    // Saved first, since kill and waitpid can overwrite errno.
    const int err = errno;
    ::kill(-pid, SIGKILL);
    reap();
    return std::unexpected(errno_text("cannot watch the child", err));
  }
  ProcessResult result;
  bool exited = false;
  char buf[65536];
  while (out_r.open() || err_r.open() || !exited) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond left counts as 0 and ends the wait. The limit also covers
    // draining the pipes, so it can strike after the child has ended.
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd fds[3];
    Fd* owners[3];
    nfds_t n = 0;
    for (Fd* f : {&out_r, &err_r}) {
      if (f->open()) {
        fds[n] = {f->get(), POLLIN, 0};
        owners[n++] = f;
      }
    }
    if (!exited) {
      fds[n] = {pidfd.get(), POLLIN, 0};
      owners[n++] = &pidfd;
    }
    const int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      result.timed_out = true;  // cannot watch it any more: stop it like a runaway
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // A closed pipe may report only POLLHUP, so any event leads to a read, which then returns 0.
      if (fds[i].revents == 0) continue;
      // Processes left in the group may still hold the write ends; killing them lets the pipes
      // reach end of file. The loop goes on to read what is still buffered.
      if (owners[i] == &pidfd) {
        // The child has ended; whatever it left running in its group goes too.
        exited = true;
        ::kill(-pid, SIGKILL);
        continue;
      }
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        // Reading continues past the cap, because a child writing to a full pipe would block.
        append_capped(owners[i] == &out_r ? result.out : result.err, buf, static_cast<std::size_t>(r),
                      request.max_output);
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        owners[i]->reset();
      }
    }
  }
  if (!exited) ::kill(-pid, SIGKILL);  // the group id stays ours until the child is reaped
  const int status = reap();
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace velmoran::host
