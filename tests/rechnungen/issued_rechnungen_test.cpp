// An issued invoice stays as issued: its positions, amounts and date are
// refused, corrections go through cancellation; a draft's position changes are
// audited. Also the factor rule, GOÄ pricing and the local-date seam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "rechnungen/rechnungen_pdf_support.hpp"
#include "helpers/practice.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace issued_rechnungen_test {

using nlohmann::json;
using velmoran::test::call;
using velmoran::test::invoke;
using velmoran::test::Store;
using velmoran::test::TempHome;
using namespace velmoran::test::rechnungen;
using namespace velmoran::test::practice;

namespace {

// The answer to adding, changing, deleting or moving a position of an issued invoice, with type
// Validation. A changed invoice date is refused with a different sentence and type BusinessRule.
const std::string kIssued =
    "Ausgestellte Rechnungen können nicht mehr geändert werden. Bitte stornieren Sie die Rechnung.";
// Both ends belong to the range: 3.5 is accepted and 3.51 refused.
const std::string kFactor = "Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen";

std::string draft(const std::string& datum = "2026-01-15") {
  return call("create_rechnung", {{"rechnung", {{"patientId", 1}, {"rechnungsdatum", datum}}}});
}
// A line of `betrag`, at the simple rate unless `extra` says otherwise.
json pos(std::int64_t rechnung_id, double betrag, json extra = json::object()) {
  // The unit price equals the amount here, which fits the factor 1.0. A caller that passes another
  // factor must also pass the matching einzelbetrag.
  json p = {{"rechnungId", rechnung_id},
            {"beschreibung", "Sitzung"},
            {"einzelbetrag", betrag},
            {"steigerungsfaktor", 1.0},
            {"betrag", betrag}};
  // json::update replaces keys that are already there and adds new ones. An `extra` with a null
  // factor therefore overrides the default 1.0 instead of being ignored.
  p.update(extra);
  return p;
}
// A line of session `sitzung` (GOÄ 870, 750 points: 43.72 € simple) at `faktor`,
// priced `betrag`.
json line870(std::int64_t rechnung_id, std::int64_t sitzung, double faktor, double betrag) {
  // The amount is not derived from the factor; the caller works it out from the points. At 1.25
  // that is 4371.5475 ct × 1.25 = 5464.43 ct, so 54.64, whereas the rounded 43.72 would lead to
  // 54.65.
  return pos(
      rechnung_id, betrag,
      {{"sitzungId", sitzung}, {"beschreibung", "GOÄ 870"}, {"einzelbetrag", 43.72}, {"steigerungsfaktor", faktor}});
}
std::string create(json p) { return call("create_rechnungs_position", {{"position", std::move(p)}}); }
// `id` names the position, while the rechnungId inside `p` names the invoice it shall belong to
// afterwards. When the two disagree, the call asks to move the line to another invoice.
std::string update(std::int64_t id, json p) {
  return call("update_rechnungs_position", {{"id", id}, {"position", std::move(p)}});
}

}  // namespace

// Invoice 1 is issued with positions 1 and 2; invoice 2 stays a draft with position 3. The clock
// stands on the date of invoice 1, as issuing requires. One run holds the refused calls between
// two exports, so the second export shows the state after them.
TEST(IssuedRechnungen, PositionsAmountsAndDateAreRefusedAndThePdfStays) {
  const auto now = fixed_now("2026-06-15T10:00:00");
  TempHome home;
  seed_practice(
      home, {"Anna Beispiel"},
      {{1, "2026-06-01", "10:00", "870"}, {1, "2026-06-02", "10:00", "870"}, {1, "2026-01-10", "10:00", "870"}});
  const auto r = invoke(
      home, {unlock(), draft("2026-06-15"), create(line870(1, 1, 2.3, 100.55)), create(line870(1, 2, 1.0, 43.72)),
             draft(), create(line870(2, 3, 1.0, 43.72)), call("send_rechnung", {{"id", 1}}),
             call("export_rechnung_pdf", {{"rechnungId", 1}, {"rechnungsnummer", "2026-0001"}}),
             // refused: add, change, delete, move a draft's position in, change the date
             create(pos(1, 1.0)), update(1, pos(1, 999.0)), update(1, pos(2, 100.0)),
             call("delete_rechnungs_position", {{"id", 2}}), update(3, pos(1, 5.0)),
             call("update_rechnung", {{"id", 1}, {"rechnung", {{"rechnungsdatum", "2026-02-01"}}}}),
             // a missing position stays a no-op, and the notes can still change
             call("delete_rechnungs_position", {{"id", 99}}), call("get_rechnungs_positionen", {{"rechnungId", 1}}),
             call("get_rechnung", {{"id", 1}}),
             call("export_rechnung_pdf", {{"rechnungId", 1}, {"rechnungsnummer", "2026-0001"}}),
             call("update_rechnung", {{"id", 1}, {"rechnung", {{"notizen", "angerufen"}}}})});
  ASSERT_EQ(r.size(), 19u);
  for (std::size_t i : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) ASSERT_TRUE(r[i].ok) << i << r[i].text;
  // Reply 10 tries to move a line out of the issued invoice into the draft, reply 12 to move the
  // draft's line in. Both the old and the new invoice of a line must therefore be checked; looking
  // at one of them would let one direction through.
  for (std::size_t i : {8u, 9u, 10u, 11u, 12u}) EXPECT_TRUE(rejected(r[i], "Validation", kIssued)) << i;
  EXPECT_TRUE(rejected(r[13], "BusinessRule", "Rechnungsdatum kann nach dem Versenden nicht mehr geändert werden"));
  EXPECT_TRUE(resolved(r[14], nullptr));
  EXPECT_TRUE(resolved(r[18], nullptr));
  const auto& stored = r[15].value;
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["betrag"], 100.55);
  EXPECT_EQ(stored[1]["betrag"], 43.72);
  EXPECT_EQ(r[16].value["rechnungsdatum"], "2026-06-15");
  // 144.27 is the sum of the two lines, 100.55 + 43.72. With it confirmed in the first text,
  // equality with the second cannot come from two empty texts.
  const std::string before = pdf_text(r[7].value.get<std::string>());
  EXPECT_NE(before.find("144.27€"), std::string::npos) << before;
  EXPECT_EQ(pdf_text(r[17].value.get<std::string>()), before);
}

TEST(IssuedRechnungen, ADraftsPositionChangesAreAudited) {
  TempHome home;
  seed_practice(home, {"Anna Beispiel"}, {{1, "2026-01-10", "10:00", "870"}});
  // Only factor and amount differ between the two versions of the line. The expected rows hence
  // hold two UPDATE entries, and none for the unchanged description, unit price or session.
  const auto r = invoke(home, {unlock(), draft(), create(line870(1, 1, 1.0, 43.72)),
                               update(1, line870(1, 1, 1.25, 54.64)), call("delete_rechnungs_position", {{"id", 1}})});
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  std::vector<std::string> rows;
  for (const auto& line : Store(home).audit())
    if (line.find("|rechnungs_positionen|") != std::string::npos) rows.push_back(line);
  EXPECT_EQ(rows, (std::vector<std::string>{"CREATE|rechnungs_positionen|1|NULL|NULL|NULL",
                                            "UPDATE|rechnungs_positionen|1|steigerungsfaktor|1.0|1.25",
                                            "UPDATE|rechnungs_positionen|1|betrag|43.72|54.64",
                                            "DELETE|rechnungs_positionen|1|NULL|NULL|NULL"}));
}

// Probes both ends of the range on creation and the lower end on an update. Replies 5 and 6 are
// the accepted lines and get ids 1 and 2, which also shows that the refused calls before them
// stored nothing.
TEST(IssuedRechnungen, FactorsLieBetweenTheSimpleAndTheUpperRate) {
  TempHome home;
  seed_practice(home, {"Anna Beispiel"}, {{1, "2026-01-10", "10:00", "870"}, {1, "2026-01-12", "10:00", "870"}});
  // A line of session 1 (or `sitzung`) at `f`, priced 43.72 € × f.
  const auto at = [](double f, double betrag, json extra = json::object(), std::int64_t sitzung = 1) {
    json p = line870(1, sitzung, f, betrag);
    p.update(extra);
    return p;
  };
  // Sent with the factors 3.5 and above, so that a refusal can only be about the factor and not
  // about an absent reason. The factor 2.3 is accepted without one.
  const json krise = {{"begruendungText", "Krise"}};
  const auto r =
      invoke(home, {unlock(), draft(), create(at(0.0, 0.0)), create(at(0.5, 21.86)),
                    create(at(-2.3, -100.55, {{"begruendungText", "x"}})), create(at(2.3, 100.55)),
                    create(at(3.5, 153.0, krise, 2)), update(1, at(0.0, 0.0)), create(at(3.51, 153.44, krise)),
                    create(at(7.0, 306.04, krise)), create(pos(1, 10.0, {{"steigerungsfaktor", nullptr}})),
                    call("get_rechnungs_positionen", {{"rechnungId", 1}})});
  ASSERT_EQ(r.size(), 12u);
  for (std::size_t i : {2u, 3u, 4u, 7u, 8u, 9u, 10u}) EXPECT_TRUE(rejected(r[i], "Validation", kFactor)) << i;
  EXPECT_TRUE(resolved(r[5], 1));
  EXPECT_TRUE(resolved(r[6], 2));
  ASSERT_EQ(r[11].value.size(), 2u);
  // The refused update to 0.0 has left the stored factor of position 1 as it was.
  EXPECT_EQ(r[11].value[0]["steigerungsfaktor"], 2.3);
}

// A session's base fee is its points × 5.82873 ct rounded once; a position
// priced from the points at any factor is stored as that product in cents.
TEST(IssuedRechnungen, EverySeededTariffPricesWithTheLegalPointValue) {
  // Uses two homes: this one only supplies the list of built-in tariffs, whose codes are then
  // needed to seed the sessions of the second.
  TempHome home;
  seed_practice(home, {"Anna Beispiel"});
  const auto tarife = invoke(home, {unlock(), call("get_goa_tarife")});
  ASSERT_EQ(tarife.size(), 2u);
  ASSERT_EQ(tarife[1].value.size(), 16u);

  // A session of each code for each factor below, then one of 860.
  const std::int64_t factors[] = {100, 230, 350};
  const std::size_t codes = tarife[1].value.size();
  std::vector<SeedSitzung> sitzungen;
  // Sessions are laid out factor by factor: session round × codes + i + 1 has tariff i. With 16
  // codes, tariff 0 at the second factor is session 17, and the additional 860 session is the
  // 49th.
  for (std::size_t round = 0; round < std::size(factors); ++round)
    for (const auto& t : tarife[1].value) sitzungen.push_back({1, "2024-03-01", "10:00", t["code"]});
  sitzungen.push_back({1, "2024-03-01", "11:00", "860"});
  TempHome priced;
  seed_practice(priced, {"Anna Beispiel"}, sitzungen);
  std::vector<std::string> calls = {unlock(), draft()};
  // The first 16 sessions cover each code once, which is enough for the simple fees. Their replies
  // start at index 2, behind the unlock and the draft.
  for (std::size_t i = 0; i < codes; ++i) calls.push_back(call("calculate_sitzung_betrag", {{"sitzungId", i + 1}}));
  const auto base = invoke(priced, calls);
  ASSERT_EQ(base.size(), calls.size());

  // Factor ×100: points × 582873 × F / 10^9 euros, rounded half up (all positive).
  struct Expect {
    std::string code;
    std::int64_t factor, cents;
  };
  // Filled in the same loop pass as the create calls, because stored lines are later matched to
  // expectations by position alone.
  std::vector<Expect> expected;
  calls = {unlock()};
  for (std::size_t i = 0; i < codes; ++i) {
    ASSERT_TRUE(base[2 + i].ok) << base[2 + i].text;
    const std::int64_t punkte = tarife[1].value[i]["punktzahl"];
    // Integer arithmetic, so the expectation has no floating-point error of its own. For 750
    // points: 43,715,475,000 + 5,000,000, divided by 10,000,000, gives 4372 ct, or 43.72 €.
    EXPECT_EQ(base[2 + i].value.get<double>(),
              static_cast<double>((punkte * 582873 * 100 + 5'000'000) / 10'000'000) / 100.0)
        << "GOÄ " << sitzungen[i].goa_code;
    // Deliberately left unrounded and multiplied by the factor below, so the back end has to round
    // the finished product. For 750 points at 2.3 it is sent 100.5456 and must store 100.55.
    const double fee = static_cast<double>(punkte) * 0.0582873;
    const double simple = base[2 + i].value.get<double>();
    for (std::size_t round = 0; round < std::size(factors); ++round) {
      const std::int64_t f = factors[round];
      const std::int64_t exact = punkte * 582873 * f;  // in 10^-9 euros
      expected.push_back({sitzungen[i].goa_code, f, (exact + 5'000'000) / 10'000'000});
      calls.push_back(create(pos(1, fee * static_cast<double>(f) / 100.0,
                                 {{"sitzungId", round * codes + i + 1},
                                  {"beschreibung", "GOÄ " + sitzungen[i].goa_code},
                                  {"einzelbetrag", simple},
                                  {"steigerungsfaktor", f / 100.0},
                                  {"begruendungText", "Aufwand"}})));
    }
  }
  // GOÄ 860 at 1.85: 920 × 5.82873 ct × 1.85 = 9920.498… ct.
  const double fee860 = 920 * 0.0582873;
  // 9920.498 ct lies just under the half cent and must become 99.20. Rounding to tenths of a cent
  // first would give 9920.5 and then 99.21.
  calls.push_back(create(pos(1, fee860 * 1.85,
                             {{"sitzungId", sitzungen.size()},
                              {"beschreibung", "GOÄ 860"},
                              {"einzelbetrag", 53.62},
                              {"steigerungsfaktor", 1.85}})));
  calls.push_back(call("get_rechnungs_positionen", {{"rechnungId", 1}}));
  const auto r = invoke(priced, calls);
  ASSERT_EQ(r.size(), calls.size());
  const auto& stored = r.back().value;
  // One more than the computed expectations, for the 860 line, which was created last and is
  // checked on its own at the end.
  ASSERT_EQ(stored.size(), expected.size() + 1);
  for (std::size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(stored[k]["betrag"].get<double>(), static_cast<double>(expected[k].cents) / 100.0)
        << "GOÄ " << expected[k].code << " at " << expected[k].factor / 100.0;
  EXPECT_EQ(stored.back()["betrag"].get<double>(), 99.20);
}

// At 00:30 in Berlin on New Year's Day it is still the old year in UTC: every
// day recorded or compared is the local one.
TEST(IssuedRechnungen, DaysAreLocalAtHalfPastMidnight) {
  TempHome home;
  seed_practice(home, {"Anna Beispiel"});
  {
    // Written straight into the store because the calls issue an invoice only under the current
    // day's date. The fixed ids 1 to 3 make the cancellation created later invoice 4. The block
    // closes the store before the harness opens it.
    Store s(home);
    s.exec(
        "INSERT INTO rechnungen (id, patient_id, rechnungsnummer, rechnungsdatum, status) VALUES "
        "(1, 1, 'A', '2026-12-18', 'versendet'), (2, 1, 'B', '2026-12-17', 'versendet'), "
        "(3, 1, 'C', '2026-12-19', 'versendet')");
    s.exec(
        "INSERT INTO rechnungs_positionen (rechnung_id, beschreibung, betrag) VALUES (1, 'x', 10), (2, 'y', 20), "
        "(3, 'z', 30)");
  }
  // Berlin is one hour ahead of UTC in winter, so this moment is 23:30 on 31 December in UTC. Code
  // that took the UTC day would find no overdue invoice, and would record the payment and the
  // cancellation in 2026.
  const ScopedEnv env{{"TZ", "Europe/Berlin"}, {"VELMORAN_TEST_NOW", "2027-01-01T00:30:00"}};
  // The overdue list is asked for first; afterwards invoice 1 is paid and invoice 2 cancelled,
  // which would change what it contains.
  const auto r = invoke(home, {unlock(), call("get_ueberfaellige_rechnungen"),
                               call("change_rechnung_status", {{"id", 1}, {"newStatus", "bezahlt"}}),
                               call("change_rechnung_status", {{"id", 2}, {"newStatus", "storniert"}}),
                               call("get_rechnung", {{"id", 1}}), call("get_rechnung", {{"id", 4}})});
  ASSERT_EQ(r.size(), 6u);
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  // B, due on 31 December (invoice date + 14 days), is overdue from local
  // midnight on; A, due on 1 January, only from the next day.
  const auto& overdue = r[1].value;
  // C, due on 2 January, is in the store as a further invoice that must not be listed.
  ASSERT_EQ(overdue.size(), 1u) << overdue.dump();
  EXPECT_EQ(overdue[0]["rechnung"]["rechnungsnummer"], "B");
  EXPECT_EQ(overdue[0]["tageUeberfaellig"], 1);
  EXPECT_EQ(overdue[0]["offenerBetrag"], 20.0);
  EXPECT_EQ(r[4].value["zahlungsdatum"], "2027-01-01");
  EXPECT_EQ(r[5].value["rechnungsdatum"], "2027-01-01");
  // The numbering starts afresh with the local year: the cancellation is the first document of
  // 2027.
  EXPECT_EQ(r[5].value["rechnungsnummer"], "2027-0001");
}

}  // namespace issued_rechnungen_test
