/*
 * Checks the command catalogue and the replies of the dispatcher. The first two tests read the
 * table directly: its names, how each command runs, and exact lookup. The other two send JSON
 * lines of the form [name, arguments] through the harness and look at the reply text.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "helpers/catalogue_fixture.hpp"
#include "helpers/invoke.hpp"

using namespace velmoran;

namespace {

// The harness's reply lines for `lines`, run in a fresh home.
std::vector<std::string> invoke(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& r : velmoran::test::invoke(lines)) out.push_back((r.ok ? "resolve " : "reject ") + r.text);
  return out;
}

}  // namespace

TEST(CommandTable, MatchesTheCheckedInListOfNamesAndWaysOfRunning) {
  std::map<std::string, std::string> expected;
  for (const auto& row : test::catalogue_fixture()) expected[row.fields.at(0)] = row.fields.at(1);
  // Rows with the same name collapse in the map, so a duplicate in the fixture shows up here as a
  // smaller count.
  ASSERT_EQ(expected.size(), 121u);

  std::map<std::string, std::string> actual;
  for (const auto& def : commands::catalogue()) actual[def.signature.name] = test::run_name(def.signature.run);
  EXPECT_EQ(actual, expected);

  std::map<std::string, int> counts;
  for (const auto& [_, k] : actual) counts[k]++;
  EXPECT_EQ(counts["Task"], 9);
  EXPECT_EQ(counts["Wrapper"], 112);
}

TEST(CommandTable, MatchesWholeNamesOnly) {
  for (const char* bad : {"get_logo ", "Get_patients", "", "get_patientss", " get_logo", "get_logoo", "GET_LOGO"})
    EXPECT_EQ(commands::catalogue().find(bad), nullptr) << '"' << bad << '"';
  for (const char* good : {"get_patient", "get_patients", "get_logo", "reset_password_with_recovery_code"}) {
    const auto* def = commands::catalogue().find(good);
    // Must be an ASSERT, as the next line dereferences the pointer.
    ASSERT_NE(def, nullptr) << good;
    EXPECT_EQ(def->signature.name, good);
  }
}

TEST(Dispatcher, RejectsUnknownNamesWithThePlainNotFoundText) {
  const auto replies =
      invoke({R"(["get_logo ",{}])", R"(["Get_patients",{}])", R"(["",{}])", R"(["get_patientss",{}])"});
  ASSERT_EQ(replies.size(), 4u);
  // Two spaces: one belongs to the requested name, which is echoed untrimmed.
  EXPECT_EQ(replies[0], R"(reject "Command get_logo  not found")");
  EXPECT_EQ(replies[1], R"(reject "Command Get_patients not found")");
  EXPECT_EQ(replies[2], R"(reject "Command  not found")");
  EXPECT_EQ(replies[3], R"(reject "Command get_patientss not found")");
}

// Sends null as arguments, so a command may well reject the call; only the not-found reply counts
// as failure.
TEST(Dispatcher, AcceptsEveryCommandName) {
  std::vector<std::string> lines;
  for (const auto& def : commands::catalogue())
    lines.push_back(nlohmann::json::array({def.signature.name, nullptr}).dump());
  const auto replies = invoke(lines);
  ASSERT_EQ(replies.size(), 121u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const auto& line = replies[i];
    EXPECT_EQ(line.find("not found\""), std::string::npos) << line;
    // Whatever the body answers, the name itself was taken: no plain not-found string.
    const auto space = line.find(' ');
    // The text after the first space is the JSON reply; what stands before it is "resolve" or
    // "reject".
    const auto value = nlohmann::json::parse(line.substr(space + 1));
    EXPECT_FALSE(value.is_string() && value.get<std::string>().starts_with("Command ")) << line;
  }
}
