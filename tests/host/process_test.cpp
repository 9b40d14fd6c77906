// The child-process runner the typesetter (and later the diagnostics) build on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "host/process.hpp"
#include "helpers/typeset.hpp"

namespace velmoran::host {
namespace {

ProcessRequest shell(std::string script) {
  ProcessRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", std::move(script)};
  request.env = {"MARKER=eins zwei"};
  return request;
}

// Whether a process that is not our child ends within a generous while (a killed
// process needs a moment to go; its pidfd turns readable when it has).
bool ended(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const bool gone = ::poll(&p, 1, 10'000) == 1;
  ::close(fd);
  return gone;
}

TEST(Process, RunsWithExactlyTheGivenEnvironmentFolderAndStreams) {
  const auto dir = typeset::test::make_temp_dir("velmoran-process-test");
  ProcessRequest request = shell("/bin/pwd; /usr/bin/env; echo fehler >&2; exit 3");
  request.cwd = dir;
  auto r = run_process(request);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->succeeded());
  EXPECT_TRUE(r->out.starts_with(dir.string() + "\n")) << r->out;
  EXPECT_NE(r->out.find("MARKER=eins zwei\n"), std::string::npos) << r->out;
  EXPECT_EQ(r->out.find("HOME="), std::string::npos) << r->out;
  EXPECT_EQ(r->err, "fehler\n");
}

TEST(Process, NoDescriptorOfTheParentReachesTheChild) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 3);
  ProcessRequest request;
  request.program = "/bin/ls";
  request.args = {"/proc/self/fd"};
  auto r = run_process(request);
  ::close(leaked);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "0\n1\n2\n3\n");  // 3 is ls's own listing of the folder
}

// The children below never end on their own: a run that waited for them would never return.
TEST(Process, TimeLimitKillsTheWholeGroup) {
  ProcessRequest request = shell("/bin/sleep infinity & echo $!; /bin/sleep infinity");
  // Long enough for the shell to start its background child and name it on a loaded machine.
  request.timeout = std::chrono::milliseconds(1500);
  auto r = run_process(request);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_FALSE(r->succeeded());
  ASSERT_FALSE(r->out.empty()) << "the shell was stopped before it named its background child";
  EXPECT_TRUE(ended(std::stoi(r->out))) << "background child survived";
}

TEST(Process, WhatTheChildLeavesRunningEndsWithIt) {
  // The background sleep keeps the output pipe open; the run still ends with its parent.
  ProcessRequest request = shell("/bin/sleep infinity & echo $!");
  auto r = run_process(request);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->succeeded());
  EXPECT_TRUE(ended(std::stoi(r->out)));
}

TEST(Process, DeniedNetworkMeansNoSocketAtAll) {
  for (bool deny : {false, true}) {
    ProcessRequest request;
    request.program = "/bin/bash";
    request.args = {"-c", "exec 3<>/dev/tcp/127.0.0.1/9"};
    request.deny_network = deny;
    auto r = run_process(request);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_NE(r->exit_code, 0);
    // Without the filter the connection is tried (and refused); with it no socket exists.
    EXPECT_NE(r->err.find(deny ? "Permission denied" : "Connection refused"), std::string::npos) << r->err;
  }
}

TEST(Process, ProgramsThatCannotStartAreErrors) {
  for (const char* program : {"/nonexistent/typst", "relative/typst"}) {
    ProcessRequest request;
    request.program = program;
    auto r = run_process(request);
    ASSERT_FALSE(r.has_value()) << program;
    EXPECT_NE(r.error().find(program), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace velmoran::host
