// A dunning letter stays as it was written: what it prints is frozen when it is
// written, every later export and preview of it prints that, and a letter
// written later prints the data of its own day. Letters of an older store are
// frozen when it opens, from what they print then.
#include <gtest/gtest.h>

#include "rechnungen/billing_calls.hpp"
#include "templates/default_templates.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace frozen_mahnungen_test {

using nlohmann::json;
using velmoran::test::invoke;
using velmoran::test::Store;
using velmoran::test::TempHome;
using namespace velmoran::test::rechnungen;
using namespace velmoran::test::practice;

namespace {

json patient_at(const std::string& strasse, const std::string& plz, const std::string& ort) {
  json p = velmoran::test::new_patient("Anna Beispiel");
  p["strasse"] = strasse;
  p["plz"] = plz;
  p["ort"] = ort;
  return p;
}

json praxis_at(const std::string& praxisname, const std::string& strasse, const std::string& iban) {
  json p = praxis_with("12/345/67890", iban);
  p["praxisname"] = praxisname;
  p["strasse"] = strasse;
  p["bankName"] = "Sparkasse am See";
  p["bankBic"] = "SPKADE2H";
  return p;
}

// The built-in text of `name` with `sentence` added at its end.
std::string with_sentence(const char* name, const std::string& sentence) {
  return call(
      "save_template",
      {{"template",
        {{"name", name}, {"content", *velmoran::templates::default_template_content(name) + "\n" + sentence + "\n"}}}});
}

std::string export_letter(std::int64_t id) { return call("export_mahnung_pdf", {{"mahnungId", id}}); }
std::string preview_letter(std::int64_t id) { return call("generate_mahnung_svg", {{"mahnungId", id}}); }

// Invoice 1 of patient 1 over two sessions of 870 (2 × 100.55 €), issued on
// 20 November 2026 with a term of 14 days, and its first letter written on
// 7 December with a fee of 2.50 €; the letter's export and preview of that day.
struct Written {
  std::string text;
  json preview;
};
Written invoice_and_first_letter(const TempHome& home) {
  seed_practice(home, {"Anna Beispiel"}, {{1, "2026-11-02", "10:00", "870"}, {1, "2026-11-09", "10:00", "870"}});
  {
    const auto now = fixed_now("2026-11-20T10:00:00");
    const auto r =
        invoke(home, {unlock(), save_praxis(praxis_at("Praxis am See", "Weg 1", "DE02 1203 0000")),
                      call("update_patient", {{"id", 1}, {"patient", patient_at("Lindenweg 3", "10115", "Berlin")}}),
                      draft(1, "2026-11-20"), line(1, 1), line(1, 2), call("send_rechnung", {{"id", 1}})});
    for (const auto& x : r) EXPECT_TRUE(x.ok) << x.text;
  }
  const auto now = fixed_now("2026-12-07T09:00:00");
  const auto r =
      invoke(home, {unlock(), mahnung(1, 1, "2026-12-07", "2026-12-21", 2.5), export_letter(1), preview_letter(1)});
  for (const auto& x : r) EXPECT_TRUE(x.ok) << x.text;
  if (r.size() != 4 || !r[2].ok) return {};
  return {text_of(r[2]), json(r[3].value)};
}

}  // namespace

TEST(FrozenMahnungen, ALetterPrintsAsWrittenAfterEveryLaterChange) {
  TempHome home;
  const Written first = invoice_and_first_letter(home);
  for (const std::string part : {"Anna Beispiel", "Lindenweg 3", "10115 Berlin", "Praxis am See", "Weg 1",
                                 "DE02 1203 0000", "SPKADE2H", "7. Dezember 2026", "Gesamtbetrag: 203.60 EUR"})
    ASSERT_TRUE(has(first.text, part)) << part << "\n" << first.text;

  // Each change, then the first letter again; what the change brings in must not
  // show in it.
  struct Case {
    std::string what, change, brought_in;
  };
  const std::vector<Case> cases = {
      {"the patient moved",
       call("update_patient", {{"id", 1}, {"patient", patient_at("Hafenstraße 9", "20095", "Hamburg")}}),
       "Hafenstraße 9"},
      {"the practice moved", save_praxis(praxis_at("Praxis am Hafen", "Kai 2", "DE02 1203 0000")), "Praxis am Hafen"},
      {"another bank account", save_praxis(praxis_at("Praxis am Hafen", "Kai 2", "DE99 9999 9999")), "DE99 9999 9999"},
      {"a sentence added to the template", with_sentence("Mahnung1", "Ein später hinzugefügter Satz."),
       "später hinzugefügter"},
      {"the second letter written", mahnung(1, 2, "2026-12-22", "2027-01-05", 5.0), "Mahngebühr 2. Mahnung"},
      {"the invoice paid", status(1, "bezahlt"), "bezahlt"},
  };
  // One run for each, as an export replaces the letter's file of the run before.
  const auto now = fixed_now("2026-12-22T09:00:00");
  for (const auto& c : cases) {
    const auto r = invoke(home, {unlock(), c.change, export_letter(1)});
    ASSERT_EQ(r.size(), 3u) << c.what;
    ASSERT_TRUE(r[1].ok) << c.what << ": " << r[1].text;
    ASSERT_TRUE(r[2].ok) << c.what << ": " << r[2].text;
    const std::string again = text_of(r[2]);
    EXPECT_EQ(lines_of(again), lines_of(first.text)) << "after " << c.what;
    EXPECT_FALSE(has(again, c.brought_in)) << c.what;
  }
  const auto preview = invoke(home, {unlock(), preview_letter(1)});
  ASSERT_EQ(preview.size(), 2u);
  EXPECT_EQ(json(preview[1].value), first.preview) << "the preview of the letter changed";
}

// A letter written later prints its own day's address, account and template, and
// keeps them when they change again.
TEST(FrozenMahnungen, ALaterLetterPrintsItsOwnDayAndKeepsIt) {
  TempHome home;
  invoice_and_first_letter(home);
  const auto now = fixed_now("2026-12-22T09:00:00");
  const auto r =
      invoke(home, {unlock(),
                    call("update_patient", {{"id", 1}, {"patient", patient_at("Hafenstraße 9", "20095", "Hamburg")}}),
                    save_praxis(praxis_at("Praxis am Hafen", "Kai 2", "DE99 9999 9999")),
                    with_sentence("Mahnung2", "Ein Satz vom Tag der zweiten Mahnung."),
                    mahnung(1, 2, "2026-12-22", "2027-01-05", 5.0), export_letter(2)});
  ASSERT_EQ(r.size(), 6u);
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  const std::string written = text_of(r[5]);
  for (const std::string part :
       {"Hafenstraße 9", "20095 Hamburg", "Praxis am Hafen", "DE99 9999 9999", "Ein Satz vom Tag der zweiten Mahnung.",
        "Mahngebühr 1. Mahnung: 2.50 EUR", "Mahngebühr 2. Mahnung: 5.00 EUR", "Gesamtbetrag: 208.60 EUR"})
    EXPECT_TRUE(has(written, part)) << part << "\n" << written;
  EXPECT_FALSE(has(written, "Lindenweg") || has(written, "DE02 1203 0000")) << written;

  // changed again after it was written
  const auto later = invoke(
      home, {unlock(), call("update_patient", {{"id", 1}, {"patient", patient_at("Bergweg 1", "80331", "München")}}),
             save_praxis(praxis_at("Praxis am Berg", "Hang 5", "DE11 1111 1111")),
             with_sentence("Mahnung2", "Ein noch späterer Satz."), export_letter(2)});
  ASSERT_EQ(later.size(), 5u);
  for (const auto& x : later) ASSERT_TRUE(x.ok) << x.text;
  EXPECT_EQ(lines_of(text_of(later[4])), lines_of(written));
}

// A store from before the letters' copies: its letters are frozen when it opens,
// from what they print then, and print exactly as before, also after later changes.
TEST(FrozenMahnungen, LettersOfAnOlderStoreAreFrozenWhenItOpens) {
  TempHome home;
  invoice_and_first_letter(home);
  std::vector<std::string> before;
  {
    const auto now = fixed_now("2026-12-22T09:00:00");
    const auto r = invoke(home, {unlock(), with_sentence("Mahnung2", "Ein Satz der zweiten Stufe."),
                                 mahnung(1, 2, "2026-12-22", "2027-01-05", 5.0), export_letter(1), export_letter(2)});
    for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
    before = {text_of(r[3]), text_of(r[4])};
  }
  {
    Store store(home);
    store.exec(std::string(velmoran::test::kWithoutPatientSearch) +
               "DROP TABLE mahnung_snapshots; PRAGMA user_version = 18;");
  }
  // One run for the opening, one for the changes: an export replaces the
  // letter's file of the run before.
  const auto now = fixed_now("2026-12-23T09:00:00");
  const auto opened = invoke(home, {unlock(), export_letter(1), export_letter(2)});
  ASSERT_EQ(opened.size(), 3u);
  for (const auto& x : opened) ASSERT_TRUE(x.ok) << x.text;
  EXPECT_EQ(Store(home).count("SELECT COUNT(*) FROM mahnung_snapshots"), 2);
  for (std::size_t letter = 0; letter < 2; ++letter)
    EXPECT_EQ(lines_of(text_of(opened[1 + letter])), lines_of(before[letter])) << "letter " << letter + 1;

  const auto r = invoke(
      home,
      {unlock(), call("update_patient", {{"id", 1}, {"patient", patient_at("Hafenstraße 9", "20095", "Hamburg")}}),
       save_praxis(praxis_at("Praxis am Hafen", "Kai 2", "DE99 9999 9999")), with_sentence("Mahnung1", "Später."),
       with_sentence("Mahnung2", "Später."), export_letter(1), export_letter(2)});
  ASSERT_EQ(r.size(), 7u);
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  for (std::size_t letter = 0; letter < 2; ++letter)
    EXPECT_EQ(lines_of(text_of(r[5 + letter])), lines_of(before[letter])) << "letter " << letter + 1 << " later";
}

}  // namespace frozen_mahnungen_test
