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

#include "helpers/process.hpp"
#include "helpers/temp_dir.hpp"

extern char** environ;
namespace fs = std::filesystem;

// The real program in a real window: it starts, its page reaches the host through
// the bridge, a second start hands over to it, and a close request ends it cleanly.
TEST(WindowSmoke, OpensLoadsThePageAndClosesCleanly) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
  velmoran::test::TempDir home;
  velmoran::test::ScopedHome env(home.path());

  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  const std::string program = velmoran::test::built_program("velmoran");
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);

  // Wait for the page's first call through the bridge.
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  bool connected = false;
  while (!connected && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    output.append(buf, static_cast<std::size_t>(n));
    connected = output.find("Page connected to the bridge") != std::string::npos;
  }
  EXPECT_TRUE(connected) << output;

  // A second start hands over to the running window and ends at once.
  const auto second = velmoran::test::run_process({program}, "", std::chrono::seconds(30));
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the first keeps running";

  kill(pid, SIGTERM);  // the same path as closing the window
  int status = 0;
  for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100'000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "did not exit";
  }
  close(out[0]);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_FALSE(fs::exists(home / "Documents/Velmoran/Backups"));
  const std::string log = velmoran::test::read_file(env.app_data() / "logs/velmoran.log");
  EXPECT_EQ(log.find("backup"), std::string::npos) << log;
}
