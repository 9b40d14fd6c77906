#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helpers/temp_dir.hpp"

// Runs the command harness (velmoran-invoke) as a child process in a private
// home folder and hands back its replies, so that tests call commands exactly as
// the page does: by name, with JSON arguments, through the real dispatcher.
//
//   auto r = velmoran::test::invoke({R"(["get_patients",{}])"});
//   EXPECT_FALSE(r[0].ok);
namespace velmoran::test {

// A fresh folder used as HOME and for XDG_DATA_HOME, XDG_CONFIG_HOME and
// XDG_CACHE_HOME (below it); removed with everything in it at the end.
class TempHome {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }
  // $XDG_DATA_HOME/com.example.velmoran, where the program keeps its files.
  std::filesystem::path app_data() const;

 private:
  velmoran::test::TempDir dir_;
};

struct InvokeReply {
  bool ok = false;               // resolved (true) or rejected
  nlohmann::ordered_json value;  // the value, members in the order sent
  std::string text;              // the value exactly as printed
};

struct InvokeRun {
  std::vector<InvokeReply> replies;            // one per call, in order (unless --concurrent)
  std::vector<nlohmann::ordered_json> events;  // {"event":…, "payload":…} as emitted
  std::string stderr_text;
  int exit_code = -1;
};

// Each call is one line ["name", {args}]. `flags` go to the harness
// (--concurrent, --no-exit; --quiet-log is always given).
// `extra_env` ("KEY=value") is added to the child's environment.
InvokeRun run_invoke(const TempHome& home, const std::vector<std::string>& calls,
                     const std::vector<std::string>& flags = {}, const std::vector<std::string>& extra_env = {});

// The harness's environment in `home`, and its replies and events read from its
// standard output: for runners of their own (helpers/kill_tracer.hpp).
std::vector<std::string> invoke_environment(const TempHome& home);
void read_invoke_output(const std::string& out, InvokeRun& run);

// In a fresh home; reports a test failure unless every call got its reply.
std::vector<InvokeReply> invoke(const std::vector<std::string>& calls);
// In `home`, so that several runs share one installation.
std::vector<InvokeReply> invoke(const TempHome& home, const std::vector<std::string>& calls);

// A test tool (velmoran-invoke, velmoran-testserver) started in `home` that keeps
// running, and holds what it holds, until its standard input closes.
class RunningTool {
 public:
  RunningTool(const TempHome& home, const std::string& program, const std::vector<std::string>& args = {});
  ~RunningTool();
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;
  void send(const std::string& line);
  // The next line of standard output; empty once it has closed.
  std::string read_line();
  // Closes standard input and waits; the exit code, -1 when killed.
  int finish();
  // Standard error so far (kept in a file below the home).
  std::string stderr_text() const;

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  std::filesystem::path err_file_;
  int exit_code_ = -1;
};

// True when the call got past argument binding: resolved, or rejected with an
// AppError object (refusals before the body are plain strings).
bool reached_body(const InvokeReply& reply);

}  // namespace velmoran::test
