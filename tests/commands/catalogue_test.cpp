/*
 * Checks the command catalogue against a fixture that lists what each command should declare. Both
 * sides are turned into Signature values and written out by line_of, so differences of notation
 * drop out and a mismatch shows as two readable lines. The remaining tests cover lookup by name
 * and the refusal of a second command under a name already taken.
 */
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command.hpp"
#include "host/application.hpp"
#include "helpers/catalogue_fixture.hpp"

using namespace velmoran;

namespace {

using test::run_name;

// A lone "-" stands for an empty list; anything else yields at least one piece, so "a, b" split at
// ", " gives a and b.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  if (s == "-") return out;
  std::size_t start = 0;
  for (;;) {
    const auto at = s.find(sep, start);
    // On the last piece `at` is npos, and substr cuts the oversized length down to the end of the
    // string.
    out.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return out;
    start = at + sep.size();
  }
}

// One catalogue line, in the fixture's own notation.
std::string line_of(const commands::Signature& s) {
  // Writes "-" for an empty list, the counterpart of what split reads.
  std::string uses = s.uses.empty() ? "-" : "";
  for (std::size_t i = 0; i < s.uses.size(); ++i) uses += (i ? ", " : "") + s.uses[i];
  std::string args = s.args.empty() ? "-" : "";
  for (std::size_t i = 0; i < s.args.size(); ++i) args += (i ? ", " : "") + s.args[i].key + ":" + s.args[i].kind;
  return s.name + "\t" + run_name(s.run) + "\t" + uses + "\t" + args + "\t" + s.reply;
}

std::map<std::string, std::string> fixture() {
  std::map<std::string, std::string> lines;
  for (const auto& row : test::catalogue_fixture()) {
    if (row.fields.size() != 5u) continue;
    const auto& fields = row.fields;
    // Normalise the notation the same way line_of writes it.
    commands::Signature s;
    s.name = fields[0];
    s.run = fields[1] == "Task" ? commands::RunKind::Task : commands::RunKind::Wrapper;
    // Any word but Task was taken as Wrapper above; turning it back into text exposes a word that
    // is neither.
    EXPECT_EQ(run_name(s.run), fields[1]) << row.line;
    s.uses = split(fields[2], ", ");
    for (const auto& a : split(fields[3], ", ")) {
      const auto colon = a.find(':');
      s.args.push_back({a.substr(0, colon), a.substr(colon + 1)});
    }
    s.reply = fields[4];
    EXPECT_TRUE(lines.emplace(s.name, line_of(s)).second) << "twice: " << s.name;
  }
  return lines;
}

}  // namespace

TEST(Catalogue, WrappersDeclareWhatTheCatalogueSays) {
  const auto expected = fixture();
  // Rows without exactly five fields are skipped in fixture(), so the fixed count catches a
  // command line lost that way.
  EXPECT_EQ(expected.size(), 121u);
  std::map<std::string, std::string> declared;
  for (const auto& def : commands::catalogue())
    EXPECT_TRUE(declared.emplace(def.signature.name, line_of(def.signature)).second) << "twice: " << def.signature.name;
  for (const auto& [name, line] : expected) {
    auto it = declared.find(name);
    if (it == declared.end()) {
      ADD_FAILURE() << "no wrapper for " << name;
      continue;
    }
    EXPECT_EQ(it->second, line);
  }
  // The loop above finds commands that are missing or differ; this one finds those the fixture
  // does not know.
  for (const auto& [name, _] : declared) EXPECT_TRUE(expected.contains(name)) << "not in the catalogue: " << name;
}

TEST(Catalogue, FindsEachCommandAsTheDefinitionItHolds) {
  std::size_t count = 0;
  for (const auto& def : commands::catalogue()) {
    ++count;
    // Compares addresses: find must return the held definition itself, not an equal one.
    EXPECT_EQ(commands::catalogue().find(def.signature.name), &def) << def.signature.name;
    EXPECT_TRUE(def.handler) << def.signature.name;
  }
  EXPECT_EQ(count, 121u);
  EXPECT_EQ(commands::catalogue().size(), 121u);
}

// Each handler answers with its own text, so the replies show which definition was kept.
TEST(Catalogue, RefusesASecondCommandOfTheSameName) {
  const auto def = [](const char* name, const char* answer) {
    return commands::CommandDef{
        {name, commands::RunKind::Wrapper, {}, {}, "text"},
        [answer](host::Application&, const host::Call&) { return host::Reply::resolve(answer); }};
  };
  commands::Catalogue c;
  c.add(def("get_patient", "first"));
  c.add(def("get_patients", "other"));
  EXPECT_THROW(c.add(def("get_patient", "second")), std::logic_error);
  // The refused definition left the list as it was.
  ASSERT_EQ(c.size(), 2u);
  host::Application app;
  EXPECT_EQ(c.find("get_patient")->handler(app, {"get_patient"}).value, "first");
  EXPECT_EQ(c.find("get_patients")->handler(app, {"get_patients"}).value, "other");
  // Lookup takes the whole name: a trailing space finds nothing, and get_patient and get_patients
  // stay apart.
  EXPECT_EQ(c.find("get_patient "), nullptr);
}
