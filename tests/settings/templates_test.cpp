// The template store through the command harness against a real encrypted
// database, and the shortening of texts for audit rows.
#include "commands/templates/templates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "templates/default_templates.hpp"
#include "helpers/store.hpp"

using namespace velmoran::test;
using nlohmann::json;
using ::testing::ElementsAre;
using velmoran::commands::templates::shorten_for_audit;

namespace {

// Builds one harness call and runs nothing; saving a name not yet in the store creates a template,
// as "Brief" shows below.
std::string save_template_call(const std::string& name, const std::string& content) {
  return call("save_template", {{"template", {{"name", name}, {"content", content}}}});
}

// Pass only names that have a built-in text: the result is dereferenced directly.
std::string builtin(const char* name) { return *velmoran::templates::default_template_content(name); }

// A plain json object dumps its keys sorted, so "details" comes before "type" whatever the order
// here. The name appears exactly as the caller wrote it.
std::string no_builtin(const std::string& name) {
  return json{{"details", "Kein Standard-Template für '" + name + "' vorhanden"}, {"type", "Validation"}}.dump();
}

}  // namespace

TEST(Templates, ShortenForAuditCutsAtHundredBytesOnACharacter) {
  // In UTF-8 "ä" and "ß" take two bytes and "€" three. After 99 letters an "ä" fills bytes 100 and
  // 101, so the cut falls back to 99; after 98 letters it ends at byte 100 and stays. The dots
  // come on top of the limit: 101 bytes become 103.
  const std::string a99(99, 'a'), a100(100, 'a');
  struct Case {
    const char* what;
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"exactly 100 bytes, whole", a100, a100},
      {"101 bytes", a100 + "b", a100 + "..."},
      {"umlaut across byte 100", a99 + "ä" + "rger", a99 + "..."},
      {"umlaut ending at byte 100", std::string(98, 'a') + "ä" + "x", std::string(98, 'a') + "ä..."},
      {"euro sign across byte 100", std::string(98, 'a') + "€" + "x", std::string(98, 'a') + "..."},
      {"100 bytes ending in a two-byte character", std::string(98, 'a') + "ß", std::string(98, 'a') + "ß"},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_for_audit(c.text), c.expected) << c.what;
}

TEST(Templates, ListReadAndSaveWithAudits) {
  TempHome home;
  const std::string rechnung = builtin("Rechnung");
  const std::string edited = "// Eigene Rechnung\n" + rechnung;
  // Differs from `edited` only at its end, after byte 100: audited, though the
  // shortened texts in its row are equal.
  const std::string edited_late = edited + "// Ende\n";
  // Sits right on the limit, so its audit row must show it whole and without dots.
  const std::string exactly_100(100, 'x');
  // r[n] answers call n of this list, so a call put in between shifts the indexes checked below.
  auto r =
      run_unlocked(home, {call("get_templates"), call("get_template", {{"name", "rechnung"}}),
                          call("get_template", {{"name", "Rechnung"}}), save_template_call("Rechnung", edited),  // 3
                          save_template_call("Rechnung", edited_late),  // 4: audited
                          save_template_call("Rechnung", edited_late),  // 5: unchanged, no audit row
                          save_template_call("Brief", exactly_100),     // 6: a new template
                          save_template_call("Brief", "#let x = 1"),    // 7
                          call("get_template", {{"name", "Rechnung"}}), call("get_templates")});
  ASSERT_TRUE(r[0].ok) << r[0].text;
  std::vector<std::string> names;
  for (const auto& t : r[0].value) names.push_back(t["name"]);
  // The built-in templates come sorted by name, not by id: "Brief", added later with id 8, heads
  // the list in r[9].
  EXPECT_THAT(names, ElementsAre("Dokument", "KVBW-Einwilligung", "Mahnung1", "Mahnung2", "Mahnung3", "Patientenakte",
                                 "Rechnung"));
  // Names match by case: "rechnung" finds nothing, and the reply is null.
  EXPECT_EQ(r[1].text, "null");
  ASSERT_TRUE(r[2].ok);
  const std::int64_t rechnung_id = r[2].value["id"];
  EXPECT_EQ(r[2].value["content"], rechnung);
  // Two ordered_json objects are equal only if their keys also come in the same order, so this
  // fixes the order id, name, content.
  EXPECT_EQ(r[3].value, (nlohmann::ordered_json{{"id", rechnung_id}, {"name", "Rechnung"}, {"content", edited}}));
  EXPECT_EQ(r[4].value["content"], edited_late);
  EXPECT_EQ(r[5].value["id"], rechnung_id);
  EXPECT_EQ(r[6].text, R"({"id":8,"name":"Brief","content":")" + exactly_100 + R"("})");
  EXPECT_EQ(r[7].value["id"], 8);
  EXPECT_EQ(r[8].value["content"], edited_late);
  EXPECT_EQ(r[9].value.size(), 8u);
  EXPECT_EQ(r[9].value[0]["name"], "Brief");
  Store store(home);
  const std::string rid = std::to_string(rechnung_id);
  // Five saves leave four rows, because the repeated one at call 5 changes nothing. A CREATE row
  // carries no field or values. The plain substr matches the shortened text only while both texts
  // exceed 100 bytes and byte 100 ends a character.
  EXPECT_THAT(
      store.audit(),
      ElementsAre(
          "UPDATE|templates|" + rid + "|content|" + rechnung.substr(0, 100) + "...|" + edited.substr(0, 100) + "...",
          "UPDATE|templates|" + rid + "|content|" + edited.substr(0, 100) + "...|" + edited.substr(0, 100) + "...",
          "CREATE|templates|8|NULL|NULL|NULL", "UPDATE|templates|8|content|" + exactly_100 + "|#let x = 1"));
}

TEST(Templates, ResetRestoresTheBuiltInTextAndRefusesOtherNames) {
  TempHome home;
  const std::string mahnung2 = builtin("Mahnung2");
  const std::string mahnung3 = builtin("Mahnung3");
  auto r =
      run_unlocked(home, {save_template_call("Mahnung2", "Kurze Mahnung"), save_template_call("Brief", "x"),
                          call("reset_template", {{"name", "Mahnung2"}}),  // 2
                          call("reset_template", {{"name", "Mahnung3"}}),  // 3: unedited, audited still
                          call("reset_template", {{"name", "Brief"}}), call("reset_template", {{"name", "mahnung2"}}),
                          call("get_template", {{"name", "Mahnung2"}}), call("get_template", {{"name", "Brief"}})});
  ASSERT_TRUE(r[2].ok) << r[2].text;
  const std::int64_t id2 = r[2].value["id"];
  EXPECT_EQ(r[2].value, (nlohmann::ordered_json{{"id", id2}, {"name", "Mahnung2"}, {"content", mahnung2}}));
  // Mahnung3 was never edited, yet its reset answers with the row and is audited below.
  const std::int64_t id3 = r[3].value["id"];
  EXPECT_EQ(r[3].value["content"], mahnung3);
  // "Brief" exists in the store but has no built-in text, and "mahnung2" differs by case: both are
  // refused, and r[7] shows that "Brief" keeps its content.
  EXPECT_EQ(error_of(r[4]).dump(), no_builtin("Brief"));
  EXPECT_EQ(error_of(r[5]).dump(), no_builtin("mahnung2"));
  EXPECT_EQ(r[6].value["content"], mahnung2);
  EXPECT_EQ(r[7].value["content"], "x");
  Store store(home);
  // A reset row holds the shortened old text but a fixed marker as the new value, not the restored
  // text. The refused resets leave no row.
  EXPECT_THAT(store.audit(),
              ElementsAre("UPDATE|templates|" + std::to_string(id2) + "|content|" + shorten_for_audit(mahnung2) +
                              "|Kurze Mahnung",
                          "CREATE|templates|8|NULL|NULL|NULL",
                          "UPDATE|templates|" + std::to_string(id2) + "|content|Kurze Mahnung|[RESET TO DEFAULT]",
                          "UPDATE|templates|" + std::to_string(id3) + "|content|" + shorten_for_audit(mahnung3) +
                              "|[RESET TO DEFAULT]"));
}
