#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace velmoran::test {

struct ProcessResult {
  int exit_code = -1;  // -1: killed or failed to start
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with `input` on stdin; waits at most `limit`, then kills it.
// The child gets `env` ("KEY=value" entries), or else this process's environment.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          std::chrono::seconds limit = std::chrono::seconds(120),
                          const std::vector<std::string>* env = nullptr);

// Path of a program built into the build root (velmoran, velmoran-invoke, …).
std::string built_program(const std::string& name);

}  // namespace velmoran::test
