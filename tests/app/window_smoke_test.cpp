#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/private_bus.hpp"
#include "helpers/process.hpp"
#include "helpers/temp_dir.hpp"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// The program started with `env`, its output read until its page reaches the host through the bridge.
struct Started {
  pid_t pid = -1;
  int out = -1;
  std::string output;
  bool connected = false;
};

Started start_window(const std::string& program, char** env) {
  Started s;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return s;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&s.pid, program.c_str(), &fa, nullptr, argv, env) != 0) s.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  s.out = out[0];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (s.pid > 0 && !s.connected && std::chrono::steady_clock::now() < deadline) {
    pollfd p{s.out, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(s.out, buf, sizeof buf);
    if (n <= 0) break;
    s.output.append(buf, static_cast<std::size_t>(n));
    s.connected = s.output.find("Page connected to the bridge") != std::string::npos;
  }
  return s;
}

// SIGTERM (the same path as closing the window); the exit status, or -1 when it did not end.
int end_window(Started& s) {
  kill(s.pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300 && waitpid(s.pid, &status, WNOHANG) == 0; ++i) usleep(100'000);
  if (waitpid(s.pid, &status, WNOHANG) == 0) {
    kill(s.pid, SIGKILL);
    waitpid(s.pid, &status, 0);
    status = -1;
  }
  close(s.out);
  return status;
}

}  // namespace

// The real program in a real window, on a session bus of its own as on a desktop: it starts,
// its page reaches the host through the bridge, a second start with the same data folder hands
// over to it, one with another data folder runs beside it in its own window, and a close
// request ends each cleanly.
TEST(WindowSmoke, OpensLoadsThePageAndClosesCleanly) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
  velmoran::test::TempDir home;
  velmoran::test::ScopedHome env(home.path());
  velmoran::test::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  const char* was = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved = was ? was : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  struct Restore {
    bool had;
    std::string value;
    ~Restore() { had ? setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1) : unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
  } restore{was != nullptr, saved};

  const std::string program = velmoran::test::built_program("velmoran");
  Started first = start_window(program, environ);
  ASSERT_GT(first.pid, 0);
  EXPECT_TRUE(first.connected) << first.output;

  // A second start with the same data folder hands over to the running window and ends at once.
  const auto second = velmoran::test::run_process({program}, "", std::chrono::seconds(30));
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(waitpid(first.pid, nullptr, WNOHANG), 0) << "the first keeps running";

  // One with another data folder is no second start of the first: its own page connects.
  const fs::path other = home / "other-data";
  std::vector<std::string> other_env;
  std::vector<char*> other_envp;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) other_env.emplace_back(*e);
  other_env.push_back("XDG_DATA_HOME=" + other.string());
  for (auto& e : other_env) other_envp.push_back(e.data());
  other_envp.push_back(nullptr);
  Started beside = start_window(program, other_envp.data());
  ASSERT_GT(beside.pid, 0);
  EXPECT_TRUE(beside.connected) << beside.output;
  EXPECT_EQ(waitpid(first.pid, nullptr, WNOHANG), 0) << "the first keeps running";
  EXPECT_TRUE(fs::exists(other / "com.example.velmoran/velmoran.lock"));

  const int beside_status = end_window(beside);
  EXPECT_TRUE(WIFEXITED(beside_status) && WEXITSTATUS(beside_status) == 0) << beside.output;
  const int status = end_window(first);
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << first.output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << first.output;
  EXPECT_FALSE(fs::exists(home / "Documents/Velmoran/Backups"));
  const std::string log = velmoran::test::read_file(env.app_data() / "logs/velmoran.log");
  EXPECT_EQ(log.find("backup"), std::string::npos) << log;
}
