#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

// Child processes started directly: fork and exec with an explicit argument list and
// environment, never through a shell and never looked up on PATH.
namespace velmoran::host {

struct ProcessRequest {
  std::filesystem::path program;  // absolute path of the executable
  std::vector<std::string> args;  // arguments after argv[0] (which is `program`)
  std::vector<std::string> env;   // the child's whole environment, "NAME=value" each
  std::filesystem::path cwd;      // empty: the parent's working folder
  std::chrono::milliseconds timeout{30'000};
  // The child (and everything it starts) cannot create sockets: a seccomp filter answers
  // socket() with EACCES, so not even a name lookup leaves the machine.
  bool deny_network = false;
  // The child creates its files for its owner only (umask 077).
  bool private_files = false;
  // The child is killed when the thread that started it ends, the program included.
  bool die_with_parent = false;
  std::size_t max_output = std::size_t{8} << 20;  // bytes kept per stream; the rest is dropped
};

struct ProcessResult {
  int exit_code = -1;      // -1 when a signal ended the child
  int signal = 0;          // the signal that ended it, else 0
  bool timed_out = false;  // stopped at the time limit (its whole process group killed)
  std::string out;         // captured standard output
  std::string err;         // captured standard error
  bool succeeded() const { return !timed_out && signal == 0 && exit_code == 0; }
};

// Runs the child in its own process group with standard input from /dev/null and no
// other inherited descriptors. Returns when the child has ended; at the time limit the
// process group is killed. Whatever is still in the group when the child ends is killed
// too. Fails only when the child cannot be started.
std::expected<ProcessResult, std::string> run_process(const ProcessRequest& request);

}  // namespace velmoran::host
