#include "helpers/kill_tracer.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "helpers/process.hpp"
#include "helpers/temp_dir.hpp"

namespace velmoran::test {

#if defined(__x86_64__)

namespace {

// One traced run: what the tracer needs to name a call and to know the harness's
// own output from the files the program changes.
struct Tracer {
  std::string home;
  std::string out_file, err_file;
  bool counting = false;
  bool wrote_output = false;  // the call classify() looked at last writes to the harness's streams

  // Bytes at `addr` in the tracee, up to `max` or a NUL.
  std::string peek(pid_t tid, std::uint64_t addr, std::size_t max, bool stop_at_nul = true) const {
    std::string s;
    while (s.size() < max) {
      errno = 0;
      const long word = ::ptrace(PTRACE_PEEKDATA, tid, addr + s.size(), nullptr);
      if (errno != 0) break;
      char bytes[sizeof word];
      std::memcpy(bytes, &word, sizeof word);
      for (char c : bytes) {
        if ((stop_at_nul && c == '\0') || s.size() == max) return s;
        s.push_back(c);
      }
    }
    return s;
  }

  static std::string link(const std::string& proc_path) {
    char buf[4096];
    const ssize_t n = ::readlink(proc_path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
  }

  static std::string fd_link(pid_t tid, std::uint64_t fd) {
    return link("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(static_cast<int>(fd)));
  }

  // A file or folder the descriptor names (not a pipe, socket, device or memfd).
  static bool is_file(pid_t tid, std::uint64_t fd) {
    struct stat st {};
    const std::string p = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(static_cast<int>(fd));
    if (::stat(p.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    const std::string target = link(p);
    return target.starts_with('/') && !target.starts_with("/dev/") && !target.starts_with("/memfd:");
  }

  std::string shown(std::string path) const {
    if (path.starts_with(home + "/")) path = "~" + path.substr(home.size());
    return path;
  }

  // The path a (dirfd, path) pair names, for the listing.
  std::string at(pid_t tid, std::uint64_t dirfd, std::uint64_t addr) const {
    std::string p = peek(tid, addr, 4096);
    if (!p.starts_with('/')) {
      const std::string base =
          static_cast<int>(dirfd) == AT_FDCWD ? link("/proc/" + std::to_string(tid) + "/cwd") : fd_link(tid, dirfd);
      p = base + "/" + p;
    }
    return shown(p);
  }
  std::string at(pid_t tid, std::uint64_t addr) const { return at(tid, static_cast<std::uint64_t>(AT_FDCWD), addr); }

  static std::string open_flags(std::uint64_t flags) {
    std::string s = (flags & O_ACCMODE) == O_WRONLY ? "O_WRONLY"
                    : (flags & O_ACCMODE) == O_RDWR ? "O_RDWR"
                                                    : "O_RDONLY";
    if (flags & O_CREAT) s += "|O_CREAT";
    if (flags & O_TRUNC) s += "|O_TRUNC";
    if (flags & O_EXCL) s += "|O_EXCL";
    if ((flags & O_TMPFILE) == O_TMPFILE) s += "|O_TMPFILE";
    return s;
  }
  static bool opens_for_change(std::uint64_t flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
  }

  std::string fd_call(const char* name, pid_t tid, std::uint64_t fd) const {
    return is_file(tid, fd) ? std::string(name) + " " + shown(fd_link(tid, fd)) : std::string();
  }

  // The call at a system-call entry when it changes a file, else empty. A reply on
  // the harness's standard output starts the count.
  std::string classify(pid_t tid, std::uint64_t nr, const std::uint64_t* a) {
    wrote_output = false;
    switch (nr) {
      case SYS_write:
      case SYS_pwrite64:
      case SYS_writev:
      case SYS_pwritev:
      case SYS_pwritev2: {
        const std::string target = fd_link(tid, a[0]);
        if (target == out_file || target == err_file) {
          wrote_output = true;
          if (nr == SYS_write && target == out_file && !counting) {
            const std::string head = peek(tid, a[1], std::min<std::uint64_t>(a[2], 8), false);
            counting = head.starts_with("resolve ") || head.starts_with("reject ");
          }
          return {};
        }
        const char* names[] = {"write", "pwrite64", "writev", "pwritev", "pwritev2"};
        const int i = nr == SYS_write ? 0 : nr == SYS_pwrite64 ? 1 : nr == SYS_writev ? 2 : nr == SYS_pwritev ? 3 : 4;
        return fd_call(names[i], tid, a[0]);
      }
      case SYS_sendfile:
        return fd_call("sendfile", tid, a[0]);
      case SYS_copy_file_range:
        return fd_call("copy_file_range", tid, a[2]);
      case SYS_ftruncate:
        return fd_call("ftruncate", tid, a[0]);
      case SYS_fallocate:
        return fd_call("fallocate", tid, a[0]);
      case SYS_fchmod:
        return fd_call("fchmod", tid, a[0]);
      case SYS_open:
        return opens_for_change(a[1]) ? "open " + open_flags(a[1]) + " " + at(tid, a[0]) : std::string();
      case SYS_openat:
        return opens_for_change(a[2]) ? "openat " + open_flags(a[2]) + " " + at(tid, a[0], a[1]) : std::string();
      case SYS_openat2: {
        std::uint64_t flags = 0;
        const std::string how = peek(tid, a[2], sizeof flags, false);
        if (how.size() == sizeof flags) std::memcpy(&flags, how.data(), sizeof flags);
        return opens_for_change(flags) ? "openat2 " + open_flags(flags) + " " + at(tid, a[0], a[1]) : std::string();
      }
      case SYS_creat:
        return "creat " + at(tid, a[0]);
      case SYS_truncate:
        return "truncate " + at(tid, a[0]);
      case SYS_chmod:
        return "chmod " + at(tid, a[0]);
      case SYS_fchmodat:
#ifdef SYS_fchmodat2
      case SYS_fchmodat2:
#endif
        return "fchmodat " + at(tid, a[0], a[1]);
      case SYS_rename:
        return "rename " + at(tid, a[0]) + " -> " + at(tid, a[1]);
      case SYS_renameat:
      case SYS_renameat2:
        return "renameat " + at(tid, a[0], a[1]) + " -> " + at(tid, a[2], a[3]);
      case SYS_unlink:
        return "unlink " + at(tid, a[0]);
      case SYS_unlinkat:
        return std::string((a[2] & AT_REMOVEDIR) ? "unlinkat(rmdir) " : "unlinkat ") + at(tid, a[0], a[1]);
      case SYS_rmdir:
        return "rmdir " + at(tid, a[0]);
      case SYS_mkdir:
        return "mkdir " + at(tid, a[0]);
      case SYS_mkdirat:
        return "mkdirat " + at(tid, a[0], a[1]);
      case SYS_link:
        return "link " + at(tid, a[0]) + " -> " + at(tid, a[1]);
      case SYS_linkat:
        return "linkat " + at(tid, a[0], a[1]) + " -> " + at(tid, a[2], a[3]);
      case SYS_symlink:
        return "symlink " + at(tid, a[1]);
      case SYS_symlinkat:
        return "symlinkat " + at(tid, a[1], a[2]);
      default:
        return {};
    }
  }
};

// The calls classify() looks at: a seccomp filter stops the tracees at these alone,
// where stopping at every entry and exit of every call (thousands in a creation, each
// a turn of the tracer) made a traced run crawl on a loaded machine.
constexpr std::array kWatched = {
    SYS_write,           SYS_pwrite64,  SYS_writev,    SYS_pwritev, SYS_pwritev2, SYS_sendfile,
    SYS_copy_file_range, SYS_ftruncate, SYS_fallocate, SYS_fchmod,  SYS_open,     SYS_openat,
    SYS_openat2,         SYS_creat,     SYS_truncate,  SYS_chmod,   SYS_fchmodat,
#ifdef SYS_fchmodat2
    SYS_fchmodat2,
#endif
    SYS_rename,          SYS_renameat,  SYS_renameat2, SYS_unlink,  SYS_unlinkat, SYS_rmdir,
    SYS_mkdir,           SYS_mkdirat,   SYS_link,      SYS_linkat,  SYS_symlink,  SYS_symlinkat,
};

// In the child before its exec: the watched calls stop for the tracer, the rest run.
bool watch_file_calls() {
  std::vector<sock_filter> code = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const long nr : kWatched) {
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

pid_t thread_group(pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Tgid:")) return static_cast<pid_t>(std::stol(line.substr(5)));
  return tid;
}

}  // namespace

std::string kill_tracer_unavailable() {
  const pid_t pid = ::fork();
  if (pid < 0) return "cannot fork";
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || !watch_file_calls()) ::_exit(1);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const bool stopped = WIFSTOPPED(status);
  if (stopped) ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  if (stopped) ::waitpid(pid, &status, 0);
  return stopped ? std::string() : "ptrace or a seccomp filter is not allowed here";
}

namespace {

// Starts the harness with its streams on the files `in_file` and the tracer's, in
// a process group of its own, stopped at its exec under this thread's trace with the
// tracer's options set. Its pid, or -1 with the reason in `error`.
pid_t start_harness(const TempHome& home, const std::vector<std::string>& flags, const std::string& in_file,
                    const Tracer& tracer, std::string& error) {
  std::vector<std::string> args = {built_program("velmoran-invoke"), "--quiet-log"};
  args.insert(args.end(), flags.begin(), flags.end());
  std::vector<std::string> env = invoke_environment(home);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    error = "cannot fork";
    return -1;
  }
  if (pid == 0) {
    const int in = ::open(in_file.c_str(), O_RDONLY);
    const int out = ::open(tracer.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(tracer.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    ::setpgid(0, 0);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || !watch_file_calls()) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());  // stops at once: the tracer sets its options
    ::_exit(127);
  }

  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFSTOPPED(status)) {
    error = "the harness did not start under the tracer";
    return -1;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACESECCOMP | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
               PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  return pid;
}

// Follows the started harness and everything it starts until all have ended,
// counting and killing as run_invoke_traced says; or, with `at_call`, holding the
// program at each counted call as run_invoke_traced_each says.
class TraceRun {
 public:
  TraceRun(pid_t pid, Tracer& tracer, std::size_t kill_at, TracedInvoke& result, const AtCall* at_call = nullptr,
           std::filesystem::path out_path = {})
      : pid_(pid),
        tracer_(tracer),
        kill_at_(kill_at),
        result_(result),
        at_call_(at_call),
        out_path_(std::move(out_path)) {}

  void follow() {
    for (;;) {
      if (at_call_) settle();
      int status = 0;
      // Only this thread's tracees: other threads may trace runs of their own.
      const pid_t tid = ::waitpid(-1, &status, __WALL | __WNOTHREAD | (held_group_ != 0 ? WNOHANG : 0));
      if (tid == 0) {
        wait_for_held();
        continue;
      }
      if (tid < 0) {
        if (errno == EINTR) continue;
        break;  // ECHILD: every traced thread has ended
      }
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        in_flight_.erase(tid);
        if (tid == held_tid_) held_group_ = 0;
        if (tid == pid_) result_.run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        continue;
      }
      if (!WIFSTOPPED(status)) continue;
      if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
        returned(tid);
      } else if (at_call_ && (holding_ || !deferred_.empty())) {
        deferred_.emplace_back(tid, status);  // after the held call's turn, in the order they came
      } else {
        stopped(tid, status);
      }
    }
  }

 private:
  // A call that `at_call` waits for has returned (the stop after a PTRACE_SYSCALL).
  void returned(pid_t tid) {
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      ::ptrace(PTRACE_SYSCALL, tid, nullptr, 0);  // a kernel that stops at the entry first: on to the exit
      return;
    }
    in_flight_.erase(tid);
    ::ptrace(PTRACE_CONT, tid, nullptr, 0);
  }

  // With `at_call`: once every call let through before the held one has returned,
  // its turn; then the stops that came meanwhile, until one is held again.
  void settle() {
    for (;;) {
      if (holding_) {
        if (!in_flight_.empty()) return;
        InvokeRun so_far;
        read_invoke_output(read_file(out_path_), so_far);
        (*at_call_)(count_, result_.calls.back(), so_far);
        let_through(*holding_);
        holding_.reset();
      }
      if (deferred_.empty()) return;
      const auto [tid, status] = deferred_.front();
      deferred_.pop_front();
      stopped(tid, status);
    }
  }

  // Runs the call a thread is stopped at, and waits for its return before the
  // next turn of `at_call`.
  void let_through(pid_t tid) {
    in_flight_.insert(tid);
    ::ptrace(PTRACE_SYSCALL, tid, nullptr, 0);
  }

  // The held thread's process has had its time to end with the program.
  void wait_for_held() {
    if (std::chrono::steady_clock::now() > held_until_) {
      result_.outlived = true;
      ::kill(held_group_, SIGKILL);
      held_group_ = 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  void stopped(pid_t tid, int status) {
    const int sig = WSTOPSIG(status);
    const int event = status >> 16;
    // A thread or process new to the tracer stops first with a SIGSTOP of its own.
    const bool first = known_.insert(tid).second;
    const bool watched_call = event == PTRACE_EVENT_SECCOMP;
    const int deliver = (event != 0 || (first && sig == SIGSTOP)) ? 0 : sig;
    if (at_call_) {
      if (watched_call && held_or_watched(tid)) return;
      ::ptrace(PTRACE_CONT, tid, nullptr, deliver);
      return;
    }
    // After the kill what was not killed goes its own way. It stays traced: its
    // filter stops the watched calls for a tracer, and without one they would fail.
    if (watched_call && !result_.killed && counted_and_killed(tid)) return;
    ::ptrace(PTRACE_CONT, tid, nullptr, deliver);
  }

  // With `at_call`, at a system-call stop: a counted call is held for its turn (true);
  // one that changes a file or writes the harness's streams runs, and is waited for.
  bool held_or_watched(pid_t tid) {
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_SECCOMP)
      return false;
    const bool was_counting = tracer_.counting;
    std::string call = tracer_.classify(tid, info.seccomp.nr, info.seccomp.args);
    if (was_counting && !call.empty()) {
      result_.calls.push_back(std::move(call));
      ++count_;
      holding_ = tid;
      return true;
    }
    if (call.empty() && !tracer_.wrote_output) return false;
    let_through(tid);
    return true;
  }

  // At a system-call stop: lists the call when it changes a file and counts; true
  // when it was the n-th, and the harness has been killed before it runs.
  bool counted_and_killed(pid_t tid) {
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_SECCOMP)
      return false;
    const bool was_counting = tracer_.counting;
    std::string call = tracer_.classify(tid, info.seccomp.nr, info.seccomp.args);
    if (!was_counting || call.empty()) return false;
    result_.calls.push_back(std::move(call));
    if (++count_ != kill_at_) return false;
    kill_before(tid);
    return true;
  }

  // The program and its group. The thread stays stopped until a kill takes it;
  // when it is the typesetter's, that is the one the typesetter gets when the
  // program ends.
  void kill_before(pid_t tid) {
    result_.killed = true;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    if (const pid_t group = thread_group(tid); group != pid_) {
      held_group_ = group;
      held_tid_ = tid;
      held_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    }
  }

  const pid_t pid_;
  Tracer& tracer_;
  const std::size_t kill_at_;
  TracedInvoke& result_;
  std::set<pid_t> known_ = {pid_};
  std::size_t count_ = 0;
  pid_t held_group_ = 0, held_tid_ = 0;  // the thread that made the n-th call, when not the harness's
  std::chrono::steady_clock::time_point held_until_;
  const AtCall* const at_call_;
  const std::filesystem::path out_path_;
  std::optional<pid_t> holding_;                // the thread at the counted call whose turn it is
  std::set<pid_t> in_flight_;                   // let through, not returned yet
  std::deque<std::pair<pid_t, int>> deferred_;  // stops that came while a call was held
};

}  // namespace

namespace {

TracedInvoke traced(const TempHome& home, const std::vector<std::string>& calls, const std::vector<std::string>& flags,
                    std::size_t kill_at, CountFrom from, const AtCall* at_call) {
  TracedInvoke result;
  // The harness's streams are files outside the home: the replies hold patient data,
  // and the checks look through the home.
  TempDir io;
  std::string input;
  for (const auto& c : calls) input += c + "\n";
  write_file(io / "in", input);
  // As the kernel names them, so that they compare with the descriptors' links.
  const auto real_io = std::filesystem::canonical(io.path());
  Tracer tracer;
  tracer.home = std::filesystem::canonical(home.path()).string();
  tracer.out_file = (real_io / "out").string();
  tracer.err_file = (real_io / "err").string();
  tracer.counting = from == CountFrom::program_start;

  const pid_t pid = start_harness(home, flags, (real_io / "in").string(), tracer, result.run.stderr_text);
  if (pid < 0) return result;
  TraceRun(pid, tracer, kill_at, result, at_call, real_io / "out").follow();
  read_invoke_output(read_file(io / "out"), result.run);
  result.run.stderr_text = read_file(io / "err");
  return result;
}

}  // namespace

TracedInvoke run_invoke_traced(const TempHome& home, const std::vector<std::string>& calls,
                               const std::vector<std::string>& flags, std::size_t kill_at, CountFrom from) {
  return traced(home, calls, flags, kill_at, from, nullptr);
}

TracedInvoke run_invoke_traced_each(const TempHome& home, const std::vector<std::string>& calls,
                                    const std::vector<std::string>& flags, CountFrom from, const AtCall& at_call) {
  return traced(home, calls, flags, 0, from, &at_call);
}

#else

std::string kill_tracer_unavailable() { return "the kill tracer reads x86-64 system calls only"; }

TracedInvoke run_invoke_traced(const TempHome&, const std::vector<std::string>&, const std::vector<std::string>&,
                               std::size_t, CountFrom) {
  return {};
}

TracedInvoke run_invoke_traced_each(const TempHome&, const std::vector<std::string>&, const std::vector<std::string>&,
                                    CountFrom, const AtCall&) {
  return {};
}

#endif

}  // namespace velmoran::test
