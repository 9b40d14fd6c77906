/*
 * Starts a dbus-daemon as a child process, learns its address through a pipe and ends it in the
 * destructor.
 */
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace velmoran::test {

// A session bus of the test's own (dbus-daemon), gone with the object.
class PrivateBus {
 public:
  PrivateBus() {
    int fds[2];
    // No close-on-exec here: the daemon has to inherit fds[1] to print its address there.
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string print = "--print-address=" + std::to_string(fds[1]);
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", print.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    char buf[512];
    ssize_t n;
    // The address may come in pieces, so reading goes on to the newline; a failed exec gives end
    // of file and an empty address.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
      address_.append(buf, static_cast<std::size_t>(n));
      if (address_.find('\n') != std::string::npos) break;
    }
    ::close(fds[0]);
    if (auto nl = address_.find('\n'); nl != std::string::npos) address_.resize(nl);
  }
  ~PrivateBus() {
    // pid_ is -1 after a failed pipe or fork, and kill with -1 would signal every process it can
    // reach.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace velmoran::test
