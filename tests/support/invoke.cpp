/*
 * Runs the harness program as a child process and turns its output into replies and events. The
 * calls go to its standard input, one per line, and its environment points the home and XDG
 * directories into the given TempHome. Each output line is then recognised by its first word, and
 * replies keep the order in which they were printed.
 */
#include "support/invoke.hpp"

#include <sstream>

#include "support/process.hpp"

#include <gtest/gtest.h>

extern char** environ;

namespace velmoran::test {

namespace {

// Inherited entries for the replaced keys are dropped first, so that each key occurs once.
// Comparing with the "=" included keeps longer names that merely begin with HOME.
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

// Must stay in step with the XDG_DATA_HOME that child_environment() sets.
std::filesystem::path TempHome::app_data() const { return path() / ".local/share/com.example.velmoran"; }

InvokeRun run_invoke(const TempHome& home, const std::vector<std::string>& calls,
                     const std::vector<std::string>& flags, const std::vector<std::string>& extra_env) {
  InvokeRun run;
  std::string input;
  for (const auto& c : calls) input += c + "\n";
  std::vector<std::string> args = {velmoran::testing::built_program("velmoran-invoke"), "--quiet-log"};
  args.insert(args.end(), flags.begin(), flags.end());
  auto env = child_environment(home);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  auto result = velmoran::testing::run_process(args, input, std::chrono::seconds(600), &env);
  run.exit_code = result.exit_code;
  run.stderr_text = std::move(result.err);
  const std::string& out = result.out;

  std::istringstream lines(out);
  std::string line;
  // Lines with none of the three prefixes are skipped; text after a prefix that is not JSON makes
  // parse() throw.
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
  // Does not stop the test, so a caller that indexes the replies should check their number itself.
  EXPECT_EQ(run.replies.size(), calls.size()) << "the harness answered fewer calls than it was given";
  return std::move(run.replies);
}

std::vector<InvokeReply> invoke(const std::vector<std::string>& calls) {
  TempHome home;
  return invoke(home, calls);
}

// A rejection whose value is an object counts as reached; one with a bare text does not.
bool reached_body(const InvokeReply& reply) { return reply.ok || reply.value.is_object(); }

}  // namespace velmoran::test
