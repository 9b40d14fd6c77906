// A draft's lines are checked again when it is issued: what changed since a line
// was written (its tariff, its session, its therapy, an older version's free
// line) is refused with the line named, or mended, and never printed. Factors
// have two decimals at every field; a time typed "9:00" is 09:00.
#include <gtest/gtest.h>

#include "rechnungen/billing_calls.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace line_checks_test {

using nlohmann::json;
using velmoran::test::invoke;
using velmoran::test::TempHome;
using namespace velmoran::test::rechnungen;
using namespace velmoran::test::practice;

namespace {

constexpr const char* kNow = "2026-02-10T12:00:00";
const std::string kNotIssued = "Die Rechnung kann so nicht ausgestellt werden. ";
const std::string kGone =
    "Sie rechnet keine Sitzung ab (die Sitzung wurde gelöscht, oder die Position wurde ohne Sitzung angelegt). Bitte "
    "entfernen Sie die Position.";
const std::string kDecimals = "Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.";

std::string send(std::int64_t id) { return call("send_rechnung", {{"id", id}}); }
std::string positions(std::int64_t id) { return call("get_rechnungs_positionen", {{"rechnungId", id}}); }
// A line of session `sitzung` with the code `code`, at `einzel` × `faktor` = `betrag`.
std::string line_of(std::int64_t rechnung, std::int64_t sitzung, const std::string& code, double einzel, double faktor,
                    double betrag, const char* method = "create_rechnungs_position", std::int64_t id = 0) {
  json p = {{"rechnungId", rechnung}, {"sitzungId", sitzung},        {"beschreibung", code + " - Test (06.01.2026)"},
            {"einzelbetrag", einzel}, {"steigerungsfaktor", faktor}, {"betrag", betrag}};
  if (id == 0) return call(method, {{"position", p}});
  return call(method, {{"id", id}, {"position", p}});
}
std::string tarif(const std::string& code, int punkte, const std::string& ab) {
  return call("create_goa_tarif",
              {{"tarif", {{"code", code}, {"beschreibung", "neu"}, {"punktzahl", punkte}, {"gueltigAb", ab}}}});
}

}  // namespace

// Each draft is written while its line holds, then something changes, then it is
// issued: refused with the line and what changed, taken off, or mended and
// printed at the fee its code has.
TEST(LineChecks, ADraftIsIssuedOnlyWithLinesThatStillHold) {
  const auto now = fixed_now(kNow);
  TempHome home;
  // Sessions 1 (855), 2 and 3 (870) of patient 1; session 4 (870) of therapy 2, patient 2.
  seed_practice(home, {"Anna Beispiel", "Bruno Muster"},
                {{1, "2026-01-06", "10:00", "855"},
                 {1, "2026-01-07", "10:00", "870"},
                 {1, "2026-01-08", "10:00", "870"},
                 {2, "2026-01-09", "10:00", "870"}});
  const std::string today = "2026-02-10";
  // 855: 722 points, 42.08 € simple, 96.79 € at 2.3; from 2026-01-01 on 300 points, 17.49 € and 40.22 €.
  const auto written =
      invoke(home, {unlock(), draft(1, today), line_of(1, 1, "855", 42.08, 2.3, 96.79), draft(1, today),
                    line_of(2, 2, "870", 43.72, 2.3, 100.55), draft(1, today), line_of(3, 3, "870", 43.72, 2.3, 100.55),
                    draft(2, today), line_of(4, 4, "870", 43.72, 2.3, 100.55), draft(1, today)});
  for (const auto& x : written) ASSERT_TRUE(x.ok) << x.text;
  {
    // Draft 5: a line without a session and one at a fee no code has, as older versions wrote them.
    Store store(home);
    position(store, 5, std::nullopt, "Bericht", "25.0");
    store.exec(
        "INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, einzelbetrag, steigerungsfaktor, "
        "betrag) SELECT 5, 3, '870 - alt', 50.0, 1.0, 50.0");
  }
  struct Case {
    std::string what;
    std::vector<std::string> calls;  // the change, then the issue
    std::string refusal;             // of the issue; empty when it succeeds
  };
  const std::vector<Case> cases = {
      {"the tariff corrected since",
       {tarif("855", 300, "2026-01-01"), send(1)},
       kNotIssued + "Position 1 „855 - Test (06.01.2026)“: Der Einzelbetrag 42,08 € ist nicht die GOÄ-Gebühr der "
                    "Ziffer 855 am 06.01.2026 (17,49 €)."},
      {"the current fee taken", {line_of(1, 1, "855", 17.49, 2.3, 40.22, "update_rechnungs_position", 1), send(1)}, ""},
      {"the session deleted",
       {call("delete_sitzung", {{"id", 2}}), send(2)},
       "Rechnung kann nicht versendet werden: Keine Positionen vorhanden"},
      {"the therapy deleted",
       {call("delete_therapie", {{"id", 2}}), send(4)},
       "Rechnung kann nicht versendet werden: Keine Positionen vorhanden"},
      {"an older version's lines",
       {positions(5), send(5)},
       kNotIssued + "Position 1 „Bericht“: " + kGone +
           " Position 2 „870 - alt“: Sitzung 3 ist bereits in einer aktiven Rechnung abgerechnet."},
      {"the older lines taken off",
       {call("delete_rechnung", {{"id", 3}}), send(5)},
       kNotIssued + "Position 1 „Bericht“: " + kGone +
           " Position 2 „870 - alt“: Der Einzelbetrag 50,00 € ist nicht die GOÄ-Gebühr der Ziffer 870 am 08.01.2026 "
           "(43,72 €)."},
  };
  std::vector<std::string> calls = {unlock()};
  for (const auto& c : cases) calls.insert(calls.end(), c.calls.begin(), c.calls.end());
  calls.insert(calls.end(), {positions(2), positions(4), export_pdf(1, "2026-0001")});
  const auto r = invoke(home, calls);
  ASSERT_EQ(r.size(), calls.size());
  std::size_t at = 1;
  for (const auto& c : cases) {
    for (std::size_t i = 0; i + 1 < c.calls.size(); ++i) EXPECT_TRUE(r[at + i].ok) << c.what << ": " << r[at + i].text;
    const auto& issued = r[at + c.calls.size() - 1];
    if (c.refusal.empty())
      EXPECT_TRUE(issued.ok) << c.what << ": " << issued.text;
    else
      EXPECT_TRUE(rejected(issued, "BusinessRule", c.refusal)) << c.what << ": " << issued.text;
    at += c.calls.size();
  }
  // The deleted session's and therapy's lines went with them, each with its audit row.
  EXPECT_EQ(r[at].value.size(), 0u) << r[at].text;
  EXPECT_EQ(r[at + 1].value.size(), 0u) << r[at + 1].text;
  EXPECT_EQ(Store(home).count("SELECT COUNT(*) FROM audit_logs WHERE action = 'DELETE' AND table_name = "
                              "'rechnungs_positionen' AND record_id IN (2, 4)"),
            2);
  // The invoice prints the fee its code has on the session's day, and its total is that line.
  const std::string pdf = pdf_text(r[at + 2].value.get<std::string>());
  EXPECT_TRUE(has(pdf, "06.01.2026") && has(pdf, "855")) << pdf;
  EXPECT_EQ(printed_cents(pdf, "€"), (std::vector<std::int64_t>{1749, 4022, 4022})) << pdf;
  EXPECT_FALSE(has(pdf, "42.08")) << pdf;
}

// A factor with a third decimal is refused at every field; with two, screen,
// paper and amount agree.
TEST(LineChecks, FactorsHaveTwoDecimalsAtEveryField) {
  const auto now = fixed_now(kNow);
  TempHome home;
  seed_practice(home, {"Anna Beispiel"}, {{1, "2026-01-06", "10:00", "870"}});
  json patient = velmoran::test::new_patient("Clara Drei");
  patient["steigerungsfaktor"] = 2.345;
  json praxis = velmoran::test::praxis();
  praxis["defaultSteigerungsfaktor"] = 2.345;
  json two = patient;
  two["steigerungsfaktor"] = 2.35;
  const std::string raised = call("create_rechnungs_position", {{"position",
                                                                 {{"rechnungId", 1},
                                                                  {"sitzungId", 1},
                                                                  {"beschreibung", "870 - Test"},
                                                                  {"einzelbetrag", 43.72},
                                                                  {"steigerungsfaktor", 2.35},
                                                                  {"betrag", 102.73},
                                                                  {"begruendungText", "Krise"}}}});
  const auto r =
      invoke(home, {unlock(), call("create_patient", {{"patient", patient}}),
                    call("update_patient", {{"id", 1}, {"patient", patient}}),
                    call("save_praxis_stammdaten", {{"stammdaten", praxis}}), draft(1, "2026-02-10"),
                    line_of(1, 1, "870", 43.72, 2.345, 102.51), call("update_patient", {{"id", 1}, {"patient", two}}),
                    raised, call("get_patient", {{"id", 1}}), export_pdf(1, "ENTWURF-1")});
  ASSERT_EQ(r.size(), 10u);
  for (std::size_t i : {1u, 2u, 3u, 5u}) EXPECT_TRUE(rejected(r[i], "Validation", kDecimals)) << i << r[i].text;
  for (std::size_t i : {4u, 6u, 7u, 8u, 9u}) ASSERT_TRUE(r[i].ok) << i << r[i].text;
  EXPECT_EQ(r[8].value["steigerungsfaktor"], 2.35);
  const std::string pdf = pdf_text(r[9].value.get<std::string>());
  EXPECT_TRUE(has(pdf, "2.35")) << pdf;
  EXPECT_EQ(printed_cents(pdf, "€"), (std::vector<std::int64_t>{4372, 10273, 10273})) << pdf;
}

// "9:00" is 09:00: stored so, listed as unbilled and billed; what is no time is refused.
TEST(LineChecks, ATimeTypedWithOneHourDigitIsStoredAsHhMm) {
  const auto now = fixed_now(kNow);
  TempHome home;
  seed_practice(home, {"Anna Beispiel"});
  const auto termin = [](const std::string& uhrzeit) {
    return call("create_termin", {{"termin", {{"datum", "2026-02-10"}, {"uhrzeit", uhrzeit}}}});
  };
  const auto r =
      invoke(home, {unlock(), termin("9:00"),
                    call("create_sitzung", {{"sitzung", {{"terminId", 1}, {"therapieId", 1}, {"goaCode", "870"}}}}),
                    call("get_termin", {{"id", 1}}), call("get_unbilled_sitzungen", {{"patientId", 1}}),
                    call("update_termin", {{"id", 1}, {"termin", {{"datum", "2026-02-10"}, {"uhrzeit", " 8:05 "}}}}),
                    call("get_termin", {{"id", 1}}), termin("9.00"), termin("24:00"), termin("9:60"), termin("neun"),
                    termin(""), draft(1, "2026-02-10"), line_of(1, 1, "870", 43.72, 2.3, 100.55), send(1)});
  ASSERT_EQ(r.size(), 15u);
  EXPECT_EQ(r[3].value["uhrzeit"], "09:00");
  ASSERT_EQ(r[4].value.size(), 1u) << r[4].text;
  EXPECT_EQ(r[4].value[0]["uhrzeit"], "09:00");
  EXPECT_EQ(r[6].value["uhrzeit"], "08:05");
  for (std::size_t i = 7; i <= 11; ++i) {
    ASSERT_FALSE(r[i].ok) << i << r[i].text;
    EXPECT_EQ(error_of(r[i])["type"], "Validation") << r[i].text;
    EXPECT_TRUE(error_of(r[i])["details"].get<std::string>().ends_with(
        "ist keine gültige Uhrzeit. Erwartet wird eine Uhrzeit im Format HH:MM."))
        << r[i].text;
  }
  EXPECT_TRUE(resolved(r[14], "2026-0001")) << r[14].text;
}

}  // namespace line_checks_test
