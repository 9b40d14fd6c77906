#include "support/invoke.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace velmoran::test {

namespace {

// Reads a file descriptor to its end.
std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  return out;
}

std::vector<std::string> child_environment(const TempHome& home) {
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
    for (const auto& [key, _] : overrides)
      if (entry.starts_with(key + "=")) replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
  return env;
}

}  // namespace

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmoran-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
  path_ = pattern;
}

TempHome::~TempHome() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempHome::app_data() const { return path_ / ".local/share/com.example.velmoran"; }

InvokeRun run_invoke(const TempHome& home, const std::vector<std::string>& calls,
                     const std::vector<std::string>& flags) {
  InvokeRun run;
  char input_name[] = "/calls-XXXXXX";
  std::string input_path = (home.path() / ".invoke").string();
  std::filesystem::create_directories(input_path);
  input_path += input_name;
  const int input_fd = mkostemp(input_path.data(), O_CLOEXEC);
  if (input_fd < 0) throw std::runtime_error("mkstemp failed");
  {
    std::string text;
    for (const auto& c : calls) text += c + "\n";
    if (write(input_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("writing the calls failed");
    lseek(input_fd, 0, SEEK_SET);
  }
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  const std::string tool = std::string(VELMORAN_TEST_BIN_DIR) + "/velmoran-invoke";
  std::vector<std::string> args = {tool, "--quiet-log"};
  args.insert(args.end(), flags.begin(), flags.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = child_environment(home);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(input_fd);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + tool + ": " + strerror(spawned));
  }
  // Standard error is small (start-up failures only); read it after standard output.
  const std::string out = read_all(out_pipe[0]);
  run.stderr_text = read_all(err_pipe[0]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::filesystem::remove(input_path);

  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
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
  return run;
}

std::vector<InvokeReply> invoke(const TempHome& home, const std::vector<std::string>& calls) {
  auto run = run_invoke(home, calls);
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.replies.size(), calls.size()) << "the harness answered fewer calls than it was given";
  return std::move(run.replies);
}

std::vector<InvokeReply> invoke(const std::vector<std::string>& calls) {
  TempHome home;
  return invoke(home, calls);
}

bool reached_body(const InvokeReply& reply) { return reply.ok || reply.value.is_object(); }

}  // namespace velmoran::test
