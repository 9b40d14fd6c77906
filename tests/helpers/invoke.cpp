/*
 * Runs the test programs as child processes in a private home and turns their output into values a
 * test can check. run_invoke is the one-shot way: it sends all calls at once, waits for the end
 * and hands the collected output to read_invoke_output, which sorts it into replies and events.
 * RunningTool instead keeps a child alive over two pipes, so a test can alternate send and
 * read_line; finish ends it by closing its input.
 */
#include "helpers/invoke.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "helpers/process.hpp"

#include <gtest/gtest.h>

extern char** environ;

namespace velmoran::test {

std::vector<std::string> invoke_environment(const TempHome& home) {
  const auto root = home.path().string();
  const std::vector<std::pair<std::string, std::string>> overrides = {
      {"HOME", root},
      {"XDG_DATA_HOME", root + "/.local/share"},
      {"XDG_CONFIG_HOME", root + "/.config"},
      {"XDG_CACHE_HOME", root + "/.cache"},
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    // The "=" is part of the comparison, so HOME does not also drop a variable such as HOMEPATH.
    // Inherited entries are removed rather than followed by a second one, since a lookup may stop
    // at the first match.
    for (const auto& [key, _] : overrides)
      if (entry.starts_with(key + "=")) replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
  return env;
}

std::filesystem::path TempHome::app_data() const { return path() / ".local/share/com.example.velmoran"; }

InvokeRun run_invoke(const TempHome& home, const std::vector<std::string>& calls, const std::vector<std::string>& flags,
                     const std::vector<std::string>& extra_env) {
  InvokeRun run;
  std::string input;
  for (const auto& c : calls) input += c + "\n";
  std::vector<std::string> args = {velmoran::test::built_program("velmoran-invoke"), "--quiet-log"};
  args.insert(args.end(), flags.begin(), flags.end());
  auto env = invoke_environment(home);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  auto result = velmoran::test::run_process(args, input, std::chrono::seconds(600), &env);
  run.exit_code = result.exit_code;
  run.stderr_text = std::move(result.err);
  read_invoke_output(result.out, run);
  return run;
}

void read_invoke_output(const std::string& out, InvokeRun& run) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A line "resolve null" gives ok = true, text "null" and a JSON null; lines with none of the
    // three known prefixes are skipped.
    for (std::string_view prefix : {"resolve ", "reject "}) {
      if (!line.starts_with(prefix)) continue;
      InvokeReply reply;
      reply.ok = prefix == "resolve ";
      reply.text = line.substr(prefix.size());
      reply.value = nlohmann::ordered_json::parse(reply.text);
      run.replies.push_back(std::move(reply));
    }
    if (line.starts_with("event ")) run.events.push_back(nlohmann::ordered_json::parse(line.substr(6)));
  }
}

std::vector<InvokeReply> invoke(const TempHome& home, const std::vector<std::string>& calls) {
  auto run = run_invoke(home, calls);
  // EXPECT is used because ASSERT cannot leave a function that returns a value; the caller gets
  // the replies even after a failure.
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.replies.size(), calls.size()) << "the harness answered fewer calls than it was given";
  return std::move(run.replies);
}

std::vector<InvokeReply> invoke(const std::vector<std::string>& calls) {
  TempHome home;
  return invoke(home, calls);
}

RunningTool::RunningTool(const TempHome& home, const std::string& program, const std::vector<std::string>& args) {
  static std::atomic<int> counter{0};
  err_file_ = home.path() / (program + "-" + std::to_string(counter++) + ".stderr");
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the child held the write end
  // of its own input, closing it in finish would never reach it as end of file. The copies made on
  // 0 and 1 do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv = {velmoran::test::built_program(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  // The pointers refer into argv's strings, so argv must be complete before they are taken and
  // unchanged until the spawn.
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  auto env = invoke_environment(home);
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, cargs[0], &fa, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  // While the parent kept this write end open, read_line would never see the end of the output.
  close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  pid_ = pid;
  // Writing to a tool that has already ended then fails with an error, on which send gives up,
  // instead of killing the whole test program.
  signal(SIGPIPE, SIG_IGN);
}

RunningTool::~RunningTool() {
  // A test that has called finish itself has pid_ at -1 here and judges the exit code on its own.
  if (pid_ > 0 && finish() == -1) ADD_FAILURE() << "the tool did not end";
  if (out_ >= 0) close(out_);
}

void RunningTool::send(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    // A pipe may accept only part of the text, so the rest is offered again from where it stopped.
    const ssize_t w = write(in_, text.data() + done, text.size() - done);
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

std::string RunningTool::read_line() {
  for (;;) {
    // One read can bring several lines or half of one; with "a\nb" the first call returns "a" and
    // keeps "b" for the next.
    if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    // At the end of the output an unfinished last line is handed out once, and later calls return
    // an empty string.
    if (n <= 0) return std::exchange(pending_, {});
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Can be called repeatedly: the descriptor and pid are set to -1 after use, and later calls return
// the stored exit code.
int RunningTool::finish() {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    // A signal may interrupt the wait before the child has ended, so only that error is retried.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return exit_code_;
}

std::string RunningTool::stderr_text() const {
  std::ifstream f(err_file_);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool reached_body(const InvokeReply& reply) { return reply.ok || reply.value.is_object(); }

}  // namespace velmoran::test
