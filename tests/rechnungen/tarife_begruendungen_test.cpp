// GOÄ tariffs and the standard reasons, through the command harness.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers/practice.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace tarife_begruendungen_test {

using nlohmann::json;
using velmoran::test::invoke;
using velmoran::test::TempHome;
using namespace velmoran::test::practice;

namespace {

// With `bis` left out the tariff has no end date. The description is derived from the code, so
// "X2" gets "Leistung X2", which the display check further down relies on.
json tarif(const char* code, int punkte, const char* ab, json bis = nullptr) {
  return {{"code", code},
          {"beschreibung", std::string("Leistung ") + code},
          {"punktzahl", punkte},
          {"gueltigAb", ab},
          {"gueltigBis", bis}};
}

std::string for_date(const char* code, const char* datum) {
  return call("get_goa_tarif_for_date", {{"code", code}, {"datum", datum}});
}

// The lookup's full error text, with code and date repeated exactly as they were asked for: a
// search for "x1" must report "x1", not "X1".
std::string no_tariff(const char* code, const char* datum) {
  return std::string("Kein GOÄ-Tarif gefunden für Code ") + code + " am " + datum + ": Query returned no rows";
}

}  // namespace

TEST(GoaTarife, ValidityAndDisplay) {
  TempHome home;
  // Replies are checked by position: r[0] is the unlock, and the trailing numbers give the index
  // of each later reply, the arrows the id a create returns. The calls build on each other, so a
  // call inserted in the middle shifts every later index and may change the ids too.
  const auto r =
      invoke(home, {unlock(),
                    call("format_goa_code", {{"code", "870"}}),
                    call("format_goa_code", {{"code", "999"}}),                                           // 1, 2
                    call("create_goa_tarif", {{"tarif", tarif("X1", 100, "2024-01-01", "2024-06-30")}}),  // 3 -> 17
                    call("create_goa_tarif", {{"tarif", tarif("X1", 150, "2024-06-01")}}),                // 4 -> 18
                    for_date("X1", "2023-12-31"),
                    for_date("X1", "2024-01-01"),
                    for_date("X1", "2024-05-31"),  // 5-7
                    for_date("X1", "2024-06-15"),
                    for_date("X1", "2030-01-01"),
                    for_date("x1", "2024-05-31"),                                                       // 8-10
                    call("create_goa_tarif", {{"tarif", tarif("X1", 1, "2024-06-01")}}),                // 11
                    call("update_goa_tarif", {{"id", 18}, {"tarif", tarif("X1", 1, "2024-01-01")}}),    // 12
                    call("update_goa_tarif", {{"id", 18}, {"tarif", tarif("X1", 160, "2024-07-01")}}),  // 13
                    for_date("X1", "2024-06-30"),
                    for_date("X1", "2024-07-01"),                                                        // 14, 15
                    call("create_goa_tarif", {{"tarif", tarif("X2", 10, "2020-01-01", "2020-12-31")}}),  // 16 -> 19
                    call("format_goa_code", {{"code", "X2"}}),
                    call("update_goa_tarif", {{"id", 999}, {"tarif", tarif("Y", 1, "2024-01-01")}}),
                    call("delete_goa_tarif", {{"id", 999}}),
                    call("delete_goa_tarif", {{"id", 17}}),  // 19, 20
                    for_date("X1", "2024-05-31"),
                    call("get_goa_tarife")});  // 21, 22
  EXPECT_TRUE(resolved(r[1], "GOÄ 870: Verhaltenstherapie Einzelbehandlung"));
  // A code without a tariff is no error here: it prints alone, without colon and description.
  EXPECT_TRUE(resolved(r[2], "GOÄ 999"));
  EXPECT_TRUE(resolved(r[3], 17)) << "after the sixteen default tariffs";
  // One day before the first tariff starts, so nothing matches.
  EXPECT_TRUE(rejected(r[5], "Internal", no_tariff("X1", "2023-12-31")));
  EXPECT_EQ(r[6].value["id"], 17);
  // Still 17 on 31 May, as tariff 18 starts on 1 June. Through June both are valid, which the next
  // check uses.
  EXPECT_EQ(r[7].value["id"], 17);
  EXPECT_EQ(r[8].value["id"], 18) << "of overlapping tariffs the later start wins";
  // Compares the raw reply text rather than parsed values, so the order of the keys and an
  // explicit null for the open end are pinned as well.
  EXPECT_EQ(r[9].text, R"({"id":18,"code":"X1","beschreibung":"Leistung X1","punktzahl":150,)"
                       R"("gueltigAb":"2024-06-01","gueltigBis":null})");
  EXPECT_TRUE(rejected(r[10], "Internal", no_tariff("x1", "2024-05-31"))) << "codes compare exactly";
  // Code and start date together must be unique, whatever the points: this create repeats the
  // start of tariff 18, and the update after it would move 18 onto the start of 17.
  EXPECT_EQ(r[11].value["type"], "ConstraintViolation") << r[11].text;
  EXPECT_EQ(r[12].value["type"], "ConstraintViolation") << r[12].text;
  // Moves 18 to start on 1 July with 160 points, which ends the overlap: 30 June now belongs to 17
  // alone and 1 July to 18 alone.
  EXPECT_TRUE(resolved(r[13], nullptr));
  EXPECT_EQ(r[14].value["id"], 17) << "the end day is still valid";
  EXPECT_EQ(r[15].value["punktzahl"], 160);
  EXPECT_TRUE(resolved(r[17], "GOÄ X2: Leistung X2")) << "an expired tariff still names its code";
  // Updating or deleting a tariff id that does not exist succeeds with null, unlike the reasons,
  // which answer NotFound.
  EXPECT_TRUE(resolved(r[18], nullptr));
  EXPECT_TRUE(resolved(r[19], nullptr));
  EXPECT_TRUE(resolved(r[20], nullptr));
  // The same date found tariff 17 before its deletion; 18 starts too late to take its place.
  EXPECT_TRUE(rejected(r[21], "Internal", no_tariff("X1", "2024-05-31")));

  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& t : r[22].value) order.emplace_back(t["code"], t["gueltigAb"]);
  // Sixteen defaults plus three created tariffs, less the deleted 17.
  ASSERT_EQ(order.size(), 18u);
  // Gives the index of the first row with this code, or order.size() if there is none.
  const auto at = [&](const std::string& code) {
    return std::find_if(order.begin(), order.end(), [&](const auto& p) { return p.first == code; }) - order.begin();
  };
  // Codes sort as text, not as numbers: "849" comes before "85" because 4 is less than 5 at the
  // second character, and "85" before "855" because a prefix comes first.
  EXPECT_LT(at("849"), at("85"));
  EXPECT_LT(at("85"), at("855"));
  EXPECT_EQ(order.back(), (std::pair<std::string, std::string>{"X2", "2020-01-01"}));
}

// A deleted default tariff is back after the next unlock; a changed one keeps its change.
TEST(GoaTarife, DefaultsAfterUnlock) {
  TempHome home;
  // Id 1 is the default for 870 and id 2 the one for 861. The update leaves out gueltigBis, and
  // the tariff is still found for 2024 afterwards.
  auto r = invoke(
      home, {unlock(), call("delete_goa_tarif", {{"id", 1}}),
             call("update_goa_tarif",
                  {{"id", 2},
                   {"tarif",
                    {{"code", "861"}, {"beschreibung", "Eigene"}, {"punktzahl", 700}, {"gueltigAb", "2013-01-01"}}}}),
             for_date("870", "2024-01-01")});
  // Shows that the deletion took effect within this run; otherwise finding 870 again below would
  // prove nothing.
  EXPECT_EQ(r[3].value["type"], "Internal");
  // Uses the same home again, so this unlock meets the data the first run left behind.
  r = invoke(home, {unlock(), for_date("870", "2024-01-01"), for_date("861", "2024-01-01")});
  EXPECT_EQ(r[1].value["punktzahl"], 750);
  EXPECT_EQ(r[2].value["beschreibung"], "Eigene");
}

TEST(Begruendungen, UniqueTextsAndMissingIds) {
  TempHome home;
  const auto text = [](const char* t) { return json{{"text", t}}; };
  // Has to match one of the default reasons exactly, since the first create is expected to collide
  // with it.
  const std::string existing = "Überdurchschnittlicher Dokumentationsaufwand";
  const auto r =
      invoke(home, {unlock(), call("create_begruendung", {{"begruendung", text(existing.c_str())}}),           // 1
                    call("create_begruendung", {{"begruendung", text((existing + " ").c_str())}}),             // 2 -> 7
                    call("create_begruendung", {{"begruendung", text("")}}),                                   // 3 -> 8
                    call("create_begruendung", {{"begruendung", text("")}}),                                   // 4
                    call("update_begruendung", {{"id", 7}, {"begruendung", text((existing + " ").c_str())}}),  // 5
                    call("update_begruendung", {{"id", 7}, {"begruendung", text(existing.c_str())}}),          // 6
                    call("update_begruendung", {{"id", 0}, {"begruendung", text("neu")}}),                     // 7
                    call("update_begruendung", {{"id", 99}, {"begruendung", text("neu")}}),                    // 8
                    call("delete_begruendung", {{"id", 99}}), call("delete_begruendung", {{"id", 8}}),         // 9, 10
                    call("get_begruendungen")});                                                               // 11
  EXPECT_TRUE(rejected(r[1], "ConstraintViolation", "UNIQUE constraint failed: begruendungen.text"));
  EXPECT_TRUE(resolved(r[2], 7)) << "a trailing blank makes another text";
  EXPECT_TRUE(resolved(r[3], 8)) << "an empty text is accepted once";
  EXPECT_EQ(r[4].value["type"], "ConstraintViolation");
  // Saving a row with its unchanged text does not collide with itself; the next update fails
  // because another row holds that text.
  EXPECT_TRUE(resolved(r[5], nullptr)) << "its own text again";
  EXPECT_EQ(r[6].value["type"], "ConstraintViolation");
  EXPECT_TRUE(rejected(r[7], "NotFound", not_found("Begründung", 0)));
  EXPECT_TRUE(rejected(r[8], "NotFound", not_found("Begründung", 99)));
  EXPECT_TRUE(rejected(r[9], "NotFound", not_found("Begründung", 99)));
  // Takes the empty text out again; it would otherwise sort first and add an eighth row to the
  // list.
  EXPECT_TRUE(resolved(r[10], nullptr));
  std::vector<std::string> texts;
  for (const auto& b : r[11].value) texts.push_back(b["text"]);
  // Six defaults plus reason 7; the rejected creates left no rows.
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts.front(), "Behandlung unter erschwerten Umständen (z.B. sprachliche Barrieren)");
  // In UTF-8 the Ü starts with a byte above the whole ASCII range. The variant with the trailing
  // blank follows because the shorter text is its prefix.
  EXPECT_EQ(texts[texts.size() - 2], existing) << "texts order by their bytes: Ü after every plain letter";
  EXPECT_EQ(texts.back(), existing + " ");
}

// Deleting a reason clears the link of the positions that chose it; their own text stays.
TEST(Begruendungen, DeletionKeepsPositionTexts) {
  TempHome home;
  seed_practice(home, {"Anna Beispiel"}, {{1, "2024-05-02", "10:00"}});
  // Carries both a link to reason 4 and a text of its own, so the test can tell which of the two
  // the deletion touches.
  const json position = {{"rechnungId", 1},
                         {"sitzungId", 1},
                         {"beschreibung", "GOÄ 870"},
                         {"einzelbetrag", 43.72},
                         {"steigerungsfaktor", 3.0},
                         {"betrag", 131.15},
                         {"begruendungText", "Krisenintervention mit erhöhtem zeitlichem Aufwand"},
                         {"begruendungId", 4}};
  // The position must exist before the reason is deleted, and it names invoice 1, the first one
  // created in this fresh home.
  const auto r = invoke(
      home, {unlock(), call("create_rechnung", {{"rechnung", {{"patientId", 1}, {"rechnungsdatum", "2024-06-01"}}}}),
             call("create_rechnungs_position", {{"position", position}}), call("delete_begruendung", {{"id", 4}}),
             call("get_rechnungs_positionen", {{"rechnungId", 1}})});
  // A reason still in use can be deleted; the link does not block it.
  EXPECT_TRUE(resolved(r[3], nullptr));
  // Stops the test here if the position is gone, before element 0 is read below.
  ASSERT_EQ(r[4].value.size(), 1u);
  EXPECT_TRUE(r[4].value[0]["begruendungId"].is_null());
  EXPECT_EQ(r[4].value[0]["begruendungText"], position["begruendungText"]);
}

}  // namespace tarife_begruendungen_test
