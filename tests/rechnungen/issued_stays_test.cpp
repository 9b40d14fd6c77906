// What was issued stays, and what is written about it later is current and sound:
// every command that can touch an issued invoice leaves its export as it was
// (but for the payment date), letters written about it later go to today's
// address and account, and dates, amounts, lines, factors and dunning follow
// the rules of the day they are written on.
#include <gtest/gtest.h>

#include <algorithm>

#include "rechnungen/billing_calls.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace issued_stays_test {

using nlohmann::json;
using velmoran::test::call;
using velmoran::test::invoke;
using velmoran::test::InvokeReply;
using velmoran::test::Store;
using velmoran::test::TempHome;
using namespace velmoran::test::rechnungen;
using namespace velmoran::test::practice;

namespace {

// Every later date in the tests hangs on this day: with 14 days to pay, the invoice falls due on 4
// December 2026, so clocks set to 27 November lie before it and clocks from 5 December on lie
// after it.
constexpr const char* kIssueDay = "2026-11-20T10:00:00";

// Street, postcode, town and surname all differ from the patient seeded as "Anna Beispiel", so a
// page that took even one of them from the wrong record shows up in a text search. "Anna" alone
// tells nothing, as both names share it.
json moved_patient() {
  json p = velmoran::test::new_patient("Anna Neumann");
  p["strasse"] = "Hafenstraße 9";
  p["plz"] = "20095";
  p["ort"] = "Hamburg";
  return p;
}

// Patient 1 with sessions on 2 and 9 November (870), patient 2 with one on
// 3 November; invoice 1 of patient 1 for both of hers, with notes, issued on
// 20 November as 2026-0001.
void issue_first_invoice(const TempHome& home) {
  const auto now = fixed_now(kIssueDay);
  // The order of the seeds fixes the ids used everywhere below: sessions and appointments 1 and 2
  // belong to therapy 1 of patient 1, number 3 to therapy 2 of patient 2. Session 3 stays unbilled
  // here, which leaves it free for a draft or for the attempt to bill it to the wrong patient.
  seed_practice(
      home, {"Anna Beispiel", "Bernd Beispiel"},
      {{1, "2026-11-02", "10:00", "870"}, {1, "2026-11-09", "10:00", "870"}, {2, "2026-11-03", "11:00", "870"}});
  // The practice data must be saved and both lines added before `send_rechnung`, since issuing is
  // what freezes them. Each line comes to 100.55, which gives the 201.10 that later exports are
  // checked for.
  const auto r = invoke(
      home,
      {unlock(), save_praxis(praxis_with("12/345/67890", "DE02 1203 0000")),
       call("create_rechnung",
            {{"rechnung", {{"patientId", 1}, {"rechnungsdatum", "2026-11-20"}, {"notizen", "Zahlbar ohne Abzug"}}}}),
       line(1, 1), line(1, 2), call("send_rechnung", {{"id", 1}})});
  // A fatal ASSERT can only be used in a function returning void, and it leaves this helper, not
  // the test that called it. A failed seed is therefore reported here first, with follow-up
  // failures in the test after it.
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
}

// One harness run of `steps` followed by the export of invoice 1: the replies
// of the steps and the export's text.
struct Exported {
  // Lined up with the `steps` passed in: the replies to the unlock and to the export are cut off,
  // so index 0 is the first step. Empty when the export failed.
  std::vector<InvokeReply> steps;
  // Stays empty when the export failed, so a comparison with a good export reports its lines as
  // missing.
  std::string text;
};
// Always exports invoice 1 under its number 2026-0001. The store in `home` keeps what the steps
// did, so calling this again with the same home builds on the earlier steps.
Exported run_and_export(const TempHome& home, const std::vector<std::string>& steps) {
  std::vector<std::string> calls = {unlock()};
  calls.insert(calls.end(), steps.begin(), steps.end());
  calls.push_back(export_pdf(1, "2026-0001"));
  auto r = invoke(home, calls);
  Exported out;
  // The size is compared first: `calls` holds at least the unlock and the export, so equal sizes
  // mean `r.back()` exists. ADD_FAILURE stands in for ASSERT, which cannot be used in a function
  // that returns a value; the test goes on with an empty result.
  if (r.size() != calls.size() || !r.back().ok) {
    ADD_FAILURE() << "export failed: " << (r.empty() ? "" : r.back().text);
    return out;
  }
  // Cuts off the unlock at the front and the export at the end. Without steps there are just those
  // two replies, and the range is empty.
  out.steps.assign(r.begin() + 1, r.end() - 1);
  out.text = text_of(r.back());
  return out;
}

// The lines of `b` that `a` does not have, and "-" and the lines of `a` that `b`
// lacks, each trimmed, in reading order.
std::vector<std::string> changed_lines(const std::string& a, const std::string& b) {
  // Drops the spaces around each line, so a mere shift in indentation or centring on the page does
  // not count as a change.
  const auto trimmed = [](const std::string& text) {
    std::vector<std::string> out;
    for (auto l : lines_of(text)) {
      const auto start = l.find_first_not_of(' ');
      // A line of blanks only has no first non-blank character; `substr` would throw for `npos`,
      // so such a line becomes an empty string and still counts as a line.
      out.push_back(start == std::string::npos ? "" : l.substr(start, l.find_last_not_of(' ') - start + 1));
    }
    return out;
  };
  const auto x = trimmed(a), y = trimmed(b);
  // Takes away one occurrence for each line in `take`, not all equal ones: from {870, 870} minus
  // {870} one 870 remains, so a line printed twice instead of once is noticed. `from` is passed by
  // value because it is used up on the way.
  const auto minus = [](std::vector<std::string> from, const std::vector<std::string>& take) {
    for (const auto& l : take)
      if (auto it = std::find(from.begin(), from.end(), l); it != from.end()) from.erase(it);
    return from;
  };
  // Added lines come first, then the missing ones. A line whose text changed appears twice, new
  // and with "-" old; lines that only changed places do not appear at all.
  auto out = minus(y, x);
  for (const auto& l : minus(x, y)) out.push_back("-" + l);
  return out;
}

}  // namespace

// Each step runs on the store the earlier ones left behind, yet its export is compared with the
// very first one. A change that slips into the export therefore also shows in the steps after it,
// until something takes it back.
TEST(IssuedStays, NothingThatTouchesAnIssuedInvoiceChangesItsExportButThePaymentDate) {
  TempHome home;
  issue_first_invoice(home);
  const auto now = fixed_now("2026-11-27T09:00:00");
  // The reference for all comparisons, taken before any step. The loop below makes sure that it
  // really holds the address, account, dates, amounts and notes; if one were absent here, its
  // staying unchanged later would prove nothing.
  const std::string issued = run_and_export(home, {}).text;
  for (const std::string part : {"Anna Beispiel", "Lindenweg 3", "DE02 1203 0000", "12/345/67890", "2. November 2026",
                                 "9. November 2026", "870", "201.10€", "Zahlbar ohne Abzug"})
    ASSERT_TRUE(has(issued, part)) << part << "\n" << issued;

  // This content keeps only a heading and the invoice number, so an export that used the saved
  // template instead of the frozen one would lose nearly every line.
  json changed_template = {{"name", "Rechnung"}, {"content", "= GEÄNDERTE VORLAGE\n{{RECHNUNGSNUMMER}}"}};
  struct Step {
    std::string what;
    std::vector<std::string> calls;
    std::vector<std::string> changed;  // the lines that may differ from the first export
  };
  // The order matters. The invoice must be paid before its payment date can be corrected, because
  // an unpaid one refuses such a date, and taking the payment back must remove the line again. The
  // notes are first replaced and then cleared, which leaves the null and the audit row checked at
  // the end. 2026-11-27 is the day of the fixed clock, not a date sent with the status.
  const std::vector<Step> steps = {
      {"notes edited after issue", {call("update_rechnung", {{"id", 1}, {"rechnung", {{"notizen", "Später"}}}})}, {}},
      {"notes cleared by an empty change", {call("update_rechnung", {{"id", 1}, {"rechnung", json::object()}})}, {}},
      {"template saved", {call("save_template", {{"template", changed_template}})}, {}},
      {"template reset", {call("reset_template", {{"name", "Rechnung"}})}, {}},
      {"paid", {status(1, "bezahlt")}, {"Zahlungsdatum: 2026-11-27"}},
      {"payment date corrected",
       {call("update_rechnung", {{"id", 1}, {"rechnung", {{"zahlungsdatum", "2026-11-25"}}}})},
       {"Zahlungsdatum: 2026-11-25"}},
      {"payment taken back", {status(1, "versendet")}, {}},
      {"patient moved", {call("update_patient", {{"id", 1}, {"patient", moved_patient()}})}, {}},
      {"practice and bank changed", {save_praxis(praxis_with("99/999/99999", "DE99 9999 9999"))}, {}},
      {"appointment's duration and note changed",
       {call("update_termin",
             {{"id", 1}, {"termin", {{"datum", "2026-11-02"}, {"uhrzeit", "10:00"}, {"dauer", 90}, {"notiz", "x"}}}})},
       {}},
      {"session documented",
       {call("update_sitzung",
             {{"id", 1},
              {"sitzung", {{"terminId", 1}, {"therapieId", 1}, {"goaCode", "870"}, {"dokumentation", "Verlauf"}}}})},
       {}},
      {"therapy's notes and end changed",
       {call("update_therapie", {{"id", 1},
                                 {"therapie",
                                  {{"patientId", 1},
                                   {"startDatum", "2026-01-01"},
                                   {"endDatum", "2026-12-01"},
                                   {"status", "beendet"},
                                   {"notizen", "abgeschlossen"}}}})},
       {}},
      {"tariff changed",
       {call("create_goa_tarif",
             {{"tarif", {{"code", "870"}, {"beschreibung", "Neu"}, {"punktzahl", 900}, {"gueltigAb", "2026-11-01"}}}})},
       {}},
  };
  for (const auto& step : steps) {
    const auto after = run_and_export(home, step.calls);
    // A refused step would leave the export as it was and so pass the comparison for the wrong
    // reason; hence each reply is checked as well.
    for (const auto& r : after.steps) EXPECT_TRUE(r.ok) << step.what << ": " << r.text;
    EXPECT_EQ(changed_lines(issued, after.text), step.changed) << step.what << "\n" << after.text;
  }

  // The therapy of its sessions cannot be deleted; its notes stay on the screen
  // and in the audit log.
  const auto last = run_and_export(home, {call("delete_therapie", {{"id", 1}}), call("get_rechnung", {{"id", 1}})});
  // `steps` is empty after a failed export, so the size must hold before the two replies are
  // indexed.
  ASSERT_EQ(last.steps.size(), 2u);
  EXPECT_TRUE(rejected(last.steps[0], "BusinessRule",
                       "Die Therapie kann nicht gelöscht werden: 2 Sitzungen sind Teil ausgestellter Rechnungen. "
                       "Bitte zuerst die Rechnungen stornieren."));
  EXPECT_EQ(changed_lines(issued, last.text), std::vector<std::string>{});
  // The live record has lost its notes through the empty change, while the export compared just
  // above still prints "Zahlbar ohne Abzug": the two are read from different places.
  EXPECT_TRUE(last.steps[1].value["notizen"].is_null());
  const auto audit = Store(home).audit();
  EXPECT_NE(std::find(audit.begin(), audit.end(), "UPDATE|rechnungen|1|notizen|Zahlbar ohne Abzug|Später"),
            audit.end());
  // The refused deletion must not have removed the sessions on its way to the refusal; both are
  // still there.
  EXPECT_EQ(Store(home).count("SELECT COUNT(*) FROM sitzungen WHERE therapie_id = 1"), 2);
}

// What a line bills stays as billed: the session's appointment, day, time, code
// and patient. Each change is refused naming the invoice; notes, documentation,
// duration and the therapy's other fields stay free, and a cancelled invoice
// frees its sessions.
TEST(IssuedStays, WhatAnInvoiceBillsKeepsItsDayCodeAndPatient) {
  TempHome home;
  issue_first_invoice(home);  // sessions 1 and 2 of therapy 1 on 2026-0001; session 3 of therapy 2
  const auto now = fixed_now("2026-11-27T09:00:00");
  // Always writes to session 1. The documentation goes along in every call, the refused ones too,
  // so each case differs from the billed state only in the ids or the code passed in.
  const auto sitzung = [](std::int64_t termin, std::int64_t therapie, const std::string& code) {
    return call("update_sitzung",
                {{"id", 1},
                 {"sitzung",
                  {{"terminId", termin}, {"therapieId", therapie}, {"goaCode", code}, {"dokumentation", "Verlauf"}}}});
  };
  // The note "x" is sent every time, so a refused call also shows that a permitted field does not
  // carry a forbidden one through with it.
  const auto termin = [](std::int64_t id, const std::string& datum, const std::string& uhrzeit) {
    return call("update_termin", {{"id", id}, {"termin", {{"datum", datum}, {"uhrzeit", uhrzeit}, {"notiz", "x"}}}});
  };
  const auto therapie = [](std::int64_t id, std::int64_t patient) {
    return call(
        "update_therapie",
        {{"id", id}, {"therapie", {{"patientId", patient}, {"startDatum", "2026-01-01"}, {"status", "laufend"}}}});
  };
  const std::string issued =
      "Diese Sitzung ist Teil der ausgestellten Rechnung 2026-0001. "
      "Bitte zuerst die Rechnung stornieren.";
  struct Case {
    std::string what, line, details;  // details empty: the change is made
  };
  // The refused changes to invoice 1 stand before the permitted ones, and all run in one go on the
  // same store. Moving appointment 3 to 15:00 is allowed because its session is only on a draft
  // and the day stays the same; on the issued invoice even a later hour of the same day is
  // refused.
  const std::vector<Case> cases = {
      {"session to another patient's therapy", sitzung(1, 2, "870"), issued},
      {"session recoded", sitzung(1, 1, "861"), issued},
      {"session to another appointment", sitzung(2, 1, "870"), issued},
      {"appointment to an earlier day", termin(1, "2026-10-05", "10:00"), issued},
      {"appointment into the future", termin(1, "2026-12-01", "10:00"), issued},
      {"appointment later the same day", termin(1, "2026-11-02", "18:00"), issued},
      {"therapy to another patient", therapie(1, 2),
       "Sitzungen dieser Therapie sind Teil der ausgestellten Rechnung 2026-0001. Bitte zuerst die Rechnung "
       "stornieren."},
      {"a draft's therapy to another patient", therapie(2, 1),
       "Sitzungen dieser Therapie sind Teil des Rechnungsentwurfs ENTWURF-2. Bitte zuerst die Position aus dem "
       "Entwurf entfernen."},
      {"documentation", sitzung(1, 1, "870"), ""},
      {"the note", termin(1, "2026-11-02", "10:00"), ""},
      {"a draft's session later the same day", termin(3, "2026-11-03", "15:00"), ""},
      {"the therapy's own fields", therapie(1, 1), ""},
  };
  // The draft becomes invoice 2 and bills session 3, so it must exist before the cases: without it
  // therapy 2 could change its patient and no ENTWURF-2 could be named.
  std::vector<std::string> calls = {unlock(), draft(2, "2026-11-27"), line(2, 3)};
  for (const auto& c : cases) calls.push_back(c.line);
  // Cancelling comes after all cases, as it frees the sessions they need to find locked. The next
  // call then moves appointment 1 to 5 October, the day refused before.
  calls.push_back(status(1, "storniert"));
  calls.push_back(termin(1, "2026-10-05", "09:00"));
  const auto r = invoke(home, calls);
  ASSERT_EQ(r.size(), calls.size());
  ASSERT_TRUE(r[1].ok && r[2].ok) << r[2].text;
  // Three replies come before the cases (unlock, draft, line), so case 0 is answered in `r[3]`.
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (cases[i].details.empty())
      EXPECT_TRUE(resolved(r[i + 3], nullptr)) << cases[i].what << ": " << r[i + 3].text;
    else
      EXPECT_TRUE(rejected(r[i + 3], "BusinessRule", cases[i].details)) << cases[i].what << ": " << r[i + 3].text;
  EXPECT_TRUE(r[r.size() - 2].ok) << r[r.size() - 2].text;
  EXPECT_TRUE(resolved(r.back(), nullptr)) << "a cancelled invoice keeps nothing: " << r.back().text;

  // The replies alone do not show what was written. Session 1 has its documentation but still its
  // old therapy, appointment and code, and appointment 1 stands at 5 October only because of the
  // move after the cancellation.
  Store store(home);
  EXPECT_EQ(store.lines("SELECT therapie_id, termin_id, goa_code, dokumentation FROM sitzungen WHERE id = 1"),
            std::vector<std::string>{"1|1|870|Verlauf"});
  EXPECT_EQ(store.lines("SELECT patient_id FROM therapien ORDER BY id"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(store.lines("SELECT datum, uhrzeit FROM termine ORDER BY id"),
            (std::vector<std::string>{"2026-10-05|09:00", "2026-11-09|10:00", "2026-11-03|15:00"}));
}

// Three documents about the same invoice are compared after the patient moved and the bank
// changed: the reminder and the cancellation take the new data, the invoice exported in the same
// run as the reminder keeps the old.
TEST(IssuedStays, LettersWrittenAboutItLaterGoToTodaysAddressWithItsFrozenLines) {
  TempHome home;
  issue_first_invoice(home);
  std::string invoice, letter, storno;
  {
    const auto now = fixed_now("2026-12-07T09:00:00");
    // The move and the new account are saved before the reminder is written, otherwise the old
    // data would still be today's. On 7 December the invoice, due on the 4th, can be dunned. The
    // replies are counted from the unlock at 0, which puts the reminder's export at 4 and the
    // invoice's at 5.
    const auto r = invoke(home, {unlock(), call("update_patient", {{"id", 1}, {"patient", moved_patient()}}),
                                 save_praxis(praxis_with("99/999/99999", "DE99 9999 9999")),
                                 mahnung(1, 1, "2026-12-07", "2026-12-21", 2.5),
                                 call("export_mahnung_pdf", {{"mahnungId", 1}}), export_pdf(1, "2026-0001")});
    for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
    letter = text_of(r[4]);
    invoice = text_of(r[5]);
  }
  {
    const auto now = fixed_now("2026-12-08T09:00:00");
    // Cancelling creates an invoice of its own, with id 2 and the next number 2026-0002; that one
    // is exported here, not the cancelled one.
    const auto r = invoke(home, {unlock(), status(1, "storniert"), export_pdf(2, "2026-0002")});
    for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
    storno = text_of(r[2]);
  }
  for (const std::string part : {"Anna Neumann", "Hafenstraße 9", "20095 Hamburg", "DE99 9999 9999", "2026-0001",
                                 "20. November 2026", "Mahngebühr 1. Mahnung: 2.50 EUR", "Gesamtbetrag: 203.60 EUR"})
    EXPECT_TRUE(has(letter, part)) << part << "\n" << letter;
  EXPECT_FALSE(has(letter, "Lindenweg") || has(letter, "DE02 1203 0000")) << letter;
  // In cents and in reading order: two lines of 100.55, their sum 201.10 printed twice, the fee of
  // 2.50 and the total, 20110 + 250 = 20360.
  EXPECT_EQ(printed_cents(letter, " EUR"), (std::vector<std::int64_t>{10055, 10055, 20110, 20110, 250, 20360}))
      << letter;

  // The cancellation: today's address, the cancelled lines with their dates and
  // codes.
  for (const std::string part : {"Stornorechnung", "Storno zu Rechnung 2026-0001 vom 20.11.2026", "Anna Neumann",
                                 "Hafenstraße 9", "2. November 2026", "9. November 2026", "STORNO: GOÄ 870"})
    EXPECT_TRUE(has(storno, part)) << part << "\n" << storno;
  EXPECT_FALSE(has(storno, "Lindenweg")) << storno;
  // The single fee of 43.72 keeps its positive sign; only the amounts are negative: -10055 - 10055
  // = -20110.
  EXPECT_EQ(printed_cents(storno, "€"), (std::vector<std::int64_t>{4372, -10055, 4372, -10055, -20110}));
  EXPECT_EQ(Store(home).lines("SELECT id, storniert_position_id FROM rechnungs_positionen WHERE rechnung_id = 2"),
            (std::vector<std::string>{"3|1", "4|2"}));

  // The invoice itself still prints what it was issued with.
  EXPECT_TRUE(has(invoice, "Anna Beispiel") && has(invoice, "DE02 1203 0000") && !has(invoice, "Hamburg")) << invoice;
}

// Each case breaks one rule and expects its exact type and text, so the test also fixes which
// check comes first when several would apply. The drafts and sessions the cases name by id are put
// into the store further down, before the calls run.
TEST(IssuedStays, DatesAmountsLinesAndFactorsAreRefusedWithTheirReason) {
  TempHome home;
  issue_first_invoice(home);
  const auto now = fixed_now("2026-11-20T15:00:00");
  // Starts from a line whose amounts agree (43.72 × 1.0 = 43.72) on draft 2 and lets a case
  // replace single fields; a null removes the field, as for a missing factor. The base names no
  // session, yet wrong amounts are expected to fail with Validation and not with `kNoSession`:
  // amounts are checked before the session.
  const auto position = [](json fields) {
    json p = {{"rechnungId", 2},
              {"beschreibung", "GOÄ 870"},
              {"einzelbetrag", 43.72},
              {"steigerungsfaktor", 1.0},
              {"betrag", 43.72}};
    for (auto& [k, v] : fields.items()) {
      if (v.is_null())
        p.erase(k);
      else
        p[k] = v;
    }
    return call("create_rechnungs_position", {{"position", p}});
  };
  const std::string today = " Stellen Sie die Rechnung mit dem heutigen Datum 20.11.2026 aus.";
  const std::string factor = "Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen";
  const std::string kNoSession =
      "Eine Position ohne Sitzung nennt weder das Datum der Behandlung noch die GOÄ-Ziffer, wie § 12 GOÄ es verlangt: "
      "Bitte eine Sitzung abrechnen.";
  // The text for a stored line "alt" without a session. Drafts 2 and 3 hold such a line too but
  // are refused for their date, so the date is checked before the lines.
  const std::string kOldLine =
      "Die Rechnung kann so nicht ausgestellt werden. Position 1 „alt“: Sie rechnet keine Sitzung ab (die Sitzung "
      "wurde gelöscht, oder die Position wurde ohne Sitzung angelegt). Bitte entfernen Sie die Position.";
  struct Case {
    std::string what, line, type, details;
  };
  // Cases keep everything but their own fault in order. 3.51 × 43.72 gives 153.46 and a reason is
  // supplied, so only the factor is wrong. 43.72 × 2.3 is 100.556, yet 100.56 is refused in favour
  // of 100.55: the factor applies to the fee before it is rounded to cents. The session of 25
  // November goes on draft 3, dated 1 December, so that it fails as not yet held and not as later
  // than the invoice. The tariff cases use draft 4, dated after their sessions.
  const std::vector<Case> cases = {
      {"backdated", call("send_rechnung", {{"id", 2}}), "BusinessRule",
       "Das Rechnungsdatum 05.01.2026 liegt vor dem Tag der Ausstellung." + today},
      {"dated ahead", call("send_rechnung", {{"id", 3}}), "BusinessRule",
       "Das Rechnungsdatum 01.12.2026 liegt in der Zukunft." + today},
      // Lines of older versions, of 0 € and below, are named before the total could be.
      {"total of 0", call("send_rechnung", {{"id", 4}}), "BusinessRule", kOldLine},
      {"total below 0", call("send_rechnung", {{"id", 5}}), "BusinessRule", kOldLine},
      {"line of 0 €", position({{"einzelbetrag", 0.0}, {"betrag", 0.0}, {"steigerungsfaktor", 2.3}}), "Validation",
       "Der Einzelbetrag muss über 0,00 € liegen"},
      {"line below 0 €", position({{"betrag", -43.72}}), "Validation",
       "Der Betrag einer Position muss über 0,00 € liegen"},
      {"amount not fee × factor", position({{"betrag", 999.99}}), "Validation",
       "Der Betrag 999,99 € ist nicht Einzelbetrag × Steigerungsfaktor (43,72 € × 1,0 = 43,72 €)"},
      {"amount of the rounded single fee", position({{"steigerungsfaktor", 2.3}, {"betrag", 100.56}}), "Validation",
       "Der Betrag 100,56 € ist nicht Einzelbetrag × Steigerungsfaktor (43,72 € × 2,3 = 100,55 €)"},
      {"no factor", position({{"steigerungsfaktor", nullptr}}), "Validation", factor},
      {"factor 3.51", position({{"steigerungsfaktor", 3.51}, {"betrag", 153.46}, {"begruendungText", "komplex"}}),
       "Validation", factor},
      {"factor 7.0", position({{"steigerungsfaktor", 7.0}, {"betrag", 306.04}, {"begruendungText", "komplex"}}),
       "Validation", factor},
      {"another patient's session", position({{"sitzungId", 3}}), "BusinessRule",
       "Die Sitzung vom 03.11.2026 gehört nicht zum Patienten dieser Rechnung."},
      {"a session not yet held", position({{"sitzungId", 4}, {"rechnungId", 3}}), "BusinessRule",
       "Die Sitzung vom 25.11.2026 hat noch nicht stattgefunden und kann nicht abgerechnet werden."},
      {"a session after the invoice date", position({{"sitzungId", 5}}), "BusinessRule",
       "Die Sitzung vom 09.01.2026 liegt nach dem Rechnungsdatum 05.01.2026."},
      {"payment date of an unpaid invoice",
       call("update_rechnung", {{"id", 1}, {"rechnung", {{"notizen", "x"}, {"zahlungsdatum", "2026-11-20"}}}}),
       "BusinessRule", "Ein Zahlungsdatum kann nur für eine bezahlte Rechnung eingetragen werden."},
      {"letter dated ahead", mahnung(1, 1, "2026-12-10", "2026-12-24", 0.0), "BusinessRule",
       "Das Mahndatum 10.12.2026 ist nicht der heutige Tag: Eine Mahnung wird mit dem Tag datiert, an dem sie "
       "geschrieben wird (20.11.2026)."},
      {"letter before the invoice is due", mahnung(1, 1, "2026-11-20", "2026-12-04", 0.0), "BusinessRule",
       "Die Rechnung ist erst nach dem 04.12.2026 überfällig: Das Mahndatum muss danach liegen."},
      {"a draft's session moved",
       call("update_termin", {{"id", 6}, {"termin", {{"datum", "2026-01-02"}, {"uhrzeit", "10:00"}}}}), "BusinessRule",
       "Diese Sitzung ist Teil des Rechnungsentwurfs ENTWURF-6. Bitte zuerst die Position aus dem Entwurf entfernen."},
      // A session's line: its code's fee on its day, under a text naming the code.
      {"a single fee typed over the GOÄ fee",
       position({{"rechnungId", 4},
                 {"sitzungId", 7},
                 {"einzelbetrag", 50.0},
                 {"steigerungsfaktor", 2.3},
                 {"betrag", 115.0}}),
       "BusinessRule", "Der Einzelbetrag 50,00 € ist nicht die GOÄ-Gebühr der Ziffer 870 am 10.11.2026 (43,72 €)."},
      {"a single fee a cent off",
       position({{"rechnungId", 4}, {"sitzungId", 7}, {"einzelbetrag", 43.71}, {"betrag", 43.71}}), "BusinessRule",
       "Der Einzelbetrag 43,71 € ist nicht die GOÄ-Gebühr der Ziffer 870 am 10.11.2026 (43,72 €)."},
      {"a text without the code",
       position({{"rechnungId", 4}, {"sitzungId", 7}, {"beschreibung", "Psychotherapie (10.11.2026)"}}), "BusinessRule",
       "Der Text der Position muss die GOÄ-Ziffer 870 der Sitzung nennen."},
      {"the code inside a longer number", position({{"rechnungId", 4}, {"sitzungId", 7}, {"beschreibung", "GOÄ 8700"}}),
       "BusinessRule", "Der Text der Position muss die GOÄ-Ziffer 870 der Sitzung nennen."},
      {"a code without a tariff on the day", position({{"rechnungId", 4}, {"sitzungId", 8}}), "BusinessRule",
       "Für die GOÄ-Ziffer T9 gibt es am 11.11.2026 keinen Tarif: Die Sitzung kann so nicht abgerechnet werden."},
      {"a line without a session", position({{"rechnungId", 4}}), "BusinessRule", kNoSession},
      {"a draft's line taken off its session",
       call("update_rechnungs_position", {{"id", 7},
                                          {"position",
                                           {{"rechnungId", 6},
                                            {"beschreibung", "GOÄ 870"},
                                            {"einzelbetrag", 43.72},
                                            {"steigerungsfaktor", 1.0},
                                            {"betrag", 43.72}}}}),
       "BusinessRule", kNoSession},
  };
  {
    // Written straight into the tables, because the commands refuse lines like these. The order of
    // the inserts gives the ids the cases rely on, and the block closes the store before the
    // commands run on it.
    Store store(home);
    // These become invoices 2 to 6, matching their draft numbers. Drafts 4 and 5 carry today's
    // date, so they get past the date check and fail on their lines.
    store.exec(
        "INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES "
        "(1, 'ENTWURF-2', '2026-01-05', 'entwurf'), (1, 'ENTWURF-3', '2026-12-01', 'entwurf'), "
        "(1, 'ENTWURF-4', '2026-11-20', 'entwurf'), (1, 'ENTWURF-5', '2026-11-20', 'entwurf'), "
        "(1, 'ENTWURF-6', '2026-01-20', 'entwurf')");
    velmoran::test::practice::position(store, 2, std::nullopt, "alt", "43.72");
    velmoran::test::practice::position(store, 3, std::nullopt, "alt", "43.72");
    velmoran::test::practice::position(store, 4, std::nullopt, "alt", "0.00");
    velmoran::test::practice::position(store, 5, std::nullopt, "alt", "-5.00");
    // Session 4 not yet held; session 5 of 9 January, unbilled; session 6 of
    // 9 January on draft 6 (dated 20 January).
    sitzung(store, termin(store, "2026-11-25", "10:00"), 1, "870");
    sitzung(store, termin(store, "2026-01-09", "10:00"), 1, "870");
    // Its appointment is number 6, after the three seeded ones and the two just above; the case
    // that moves a draft's session addresses it by that id.
    const auto on_draft = sitzung(store, termin(store, "2026-01-09", "11:00"), 1, "870");
    velmoran::test::practice::position(store, 6, on_draft, "GOÄ 870 (09.01.2026)", "43.72");
    // Sessions 7 and 8, unbilled: 870 on 10 November, a code without a tariff on 11 November.
    sitzung(store, termin(store, "2026-11-10", "10:00"), 1, "870");
    sitzung(store, termin(store, "2026-11-11", "10:00"), 1, "T9");
  }
  std::vector<std::string> calls = {unlock()};
  for (const auto& c : cases) calls.push_back(c.line);
  // Draft 2 is the target of most refused lines, so its lines are read back last.
  calls.push_back(call("get_rechnungs_positionen", {{"rechnungId", 2}}));
  const auto r = invoke(home, calls);
  ASSERT_EQ(r.size(), calls.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_TRUE(rejected(r[i + 1], cases[i].type, cases[i].details)) << cases[i].what << ": " << r[i + 1].text;
  // Only the "alt" line written directly remains on draft 2.
  EXPECT_EQ(r.back().value.size(), 1u) << "a refused line was stored";
}

// An invoice is overdue from the day after its due date, all day long, and the
// dunning levels follow one another only once the previous letter is due.
TEST(IssuedStays, OverdueAndDunningFollowWholeLocalDays) {
  TempHome home;
  issue_first_invoice(home);  // 20 November, 14 days: due 4 December
  // Gives -1 unless the list holds exactly one entry, so an empty list and an unexpected second
  // invoice both differ from a count of days.
  const auto overdue = [](const std::vector<InvokeReply>& r, std::size_t i) {
    return r[i].value.size() == 1 ? r[i].value[0]["tageUeberfaellig"].get<std::int64_t>() : -1;
  };
  struct Day {
    const char* now;
    std::vector<std::string> letters;
    std::int64_t listed;  // days overdue in the list, -1 for not listed
    // One entry for each letter, in the same order; an empty text means that the letter is
    // accepted.
    std::vector<std::string> refusals;
  };
  // The rows are one story on one store. On 4 December nothing is overdue, neither just after
  // midnight nor late at night; half an hour into the 5th it is one day. The first letter, due on
  // 19 December, takes the invoice off the list, and the second is possible ten minutes into the
  // 20th. That one is due on 3 January, so on the 4th the count starts again at 1, from the last
  // letter and not from the invoice.
  const std::vector<Day> days = {
      {"2026-12-04T00:30:00",
       {mahnung(1, 1, "2026-12-04", "2026-12-18", 2.5)},
       -1,
       {"Die Rechnung ist erst nach dem 04.12.2026 überfällig: Das Mahndatum muss danach liegen."}},
      {"2026-12-04T23:30:00", {}, -1, {}},
      {"2026-12-05T00:30:00", {}, 1, {}},
      {"2026-12-05T12:30:00",
       {mahnung(1, 1, "2026-12-05", "2026-12-19", 2.5), mahnung(1, 2, "2026-12-05", "2026-12-19", 5.0)},
       -1,
       {"", "Die Mahnung der Stufe 1 ist bis zum 19.12.2026 fällig: Die Stufe 2 ist ab dem 20.12.2026 möglich."}},
      {"2026-12-19T22:00:00",
       {mahnung(1, 2, "2026-12-19", "2027-01-02", 5.0)},
       -1,
       {"Die Mahnung der Stufe 1 ist bis zum 19.12.2026 fällig: Die Stufe 2 ist ab dem 20.12.2026 möglich."}},
      {"2026-12-20T00:10:00", {mahnung(1, 2, "2026-12-20", "2027-01-03", 5.0)}, -1, {""}},
      {"2027-01-04T08:00:00", {}, 1, {}},
  };
  for (const auto& day : days) {
    const auto now = fixed_now(day.now);
    std::vector<std::string> calls = {unlock()};
    calls.insert(calls.end(), day.letters.begin(), day.letters.end());
    calls.push_back(call("get_ueberfaellige_rechnungen"));
    // The dashboard gets its day as an argument; the first ten characters of the clock's text are
    // the date, so both agree.
    calls.push_back(call("get_dashboard_summary", {{"datum", std::string(day.now).substr(0, 10)}}));
    const auto r = invoke(home, calls);
    ASSERT_EQ(r.size(), calls.size()) << day.now;
    for (std::size_t i = 0; i < day.letters.size(); ++i) {
      // A row with fewer refusals than letters reads as accepted for the rest. The conditional
      // yields a temporary string, which the const reference keeps alive to the end of the loop
      // body.
      const std::string& refusal = i < day.refusals.size() ? day.refusals[i] : std::string();
      if (refusal.empty())
        EXPECT_TRUE(r[i + 1].ok) << day.now << ": " << r[i + 1].text;
      else
        EXPECT_TRUE(rejected(r[i + 1], "BusinessRule", refusal)) << day.now << ": " << r[i + 1].text;
    }
    // The unlock is reply 0 and the letters follow, so the list comes right after them and the
    // dashboard one further. Both are read after the day's letters, which is why 5 December at
    // noon expects -1.
    const std::size_t list = day.letters.size() + 1;
    EXPECT_EQ(overdue(r, list), day.listed) << day.now << ": " << r[list].text;
    // The dashboard must agree with the list: one overdue invoice whenever the list shows a count
    // of days, otherwise none.
    EXPECT_EQ(r[list + 1].value["ueberfaelligeCount"], day.listed < 0 ? 0 : 1) << day.now << r[list + 1].text;
  }
}

// Invoice 1 is itself overdue on the chosen day and must be the only one listed. That keeps the
// test from passing merely because the list came back empty.
TEST(IssuedStays, NothingOwedIsNeitherOverdueNorDunned) {
  TempHome home;
  issue_first_invoice(home);
  {
    // Issued before such invoices were refused: 0 € and -5 €, long overdue.
    Store store(home);
    // They get ids 2 and 3. Dated 10 January they are far past any due date, so only their totals
    // can keep them off the list.
    store.exec(
        "INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES "
        "(1, '2026-0101', '2026-01-10', 'versendet'), (1, '2026-0102', '2026-01-10', 'versendet')");
    velmoran::test::practice::position(store, 2, std::nullopt, "alt", "0.00");
    velmoran::test::practice::position(store, 3, std::nullopt, "alt", "-5.00");
  }
  const auto now = fixed_now("2026-12-10T10:00:00");
  const auto r =
      invoke(home, {unlock(), call("get_ueberfaellige_rechnungen"), mahnung(2, 1, "2026-12-10", "2026-12-24", 0.0),
                    mahnung(3, 1, "2026-12-10", "2026-12-24", 0.0)});
  ASSERT_EQ(r.size(), 4u);
  // The size is asserted before the first entry is read below.
  ASSERT_EQ(r[1].value.size(), 1u) << r[1].text;
  EXPECT_EQ(r[1].value[0]["rechnung"]["id"], 1);
  EXPECT_TRUE(rejected(r[2], "BusinessRule", "Für eine Rechnung über 0,00 € wird nicht gemahnt: Es ist nichts offen."));
  EXPECT_TRUE(
      rejected(r[3], "BusinessRule", "Für eine Rechnung über -5,00 € wird nicht gemahnt: Es ist nichts offen."));
}

// Covers what is recorded, and also that saving unchanged data records nothing.
TEST(IssuedStays, PracticeDataAndTemplateChangesAreAudited) {
  const auto now = fixed_now(kIssueDay);
  TempHome home;
  json second = praxis_with("12/345/67890", "DE99 9999 9999");
  // Account, payment term and second dunning fee are the only differences from the first save, and
  // each must give one audit row.
  second["zahlungsfristTage"] = 30;
  second["mahngebuehr2"] = 7.5;
  // `second` is saved twice in a row. The second time nothing differs, so the expected rows hold
  // each change just once.
  const auto r = invoke(
      home, {unlock(), save_praxis(praxis_with("12/345/67890", "DE02 1203 0000")), save_praxis(second),
             save_praxis(second), call("save_template", {{"template", {{"name", "Rechnung"}, {"content", "neu"}}}}),
             call("reset_template", {{"name", "Rechnung"}})});
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  std::vector<std::string> rows;
  // The log also holds rows of other tables, such as those of the templates, so only the
  // practice's rows are kept, in the order they were logged.
  for (const auto& row : Store(home).audit())
    if (row.find("|praxis_stammdaten|") != std::string::npos) rows.push_back(row);
  // The first save gives a single CREATE row without field or values; the change gives one UPDATE
  // row per differing field, with the old and the new value.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "CREATE|praxis_stammdaten|1|NULL|NULL|NULL",
                      "UPDATE|praxis_stammdaten|1|bank_iban|DE02 1203 0000|DE99 9999 9999",
                      "UPDATE|praxis_stammdaten|1|zahlungsfrist_tage|14|30",
                      "UPDATE|praxis_stammdaten|1|mahngebuehr_2|5.0|7.5",
                  }));
  // A reset is logged with a fixed marker in place of the text of the default template.
  EXPECT_EQ(Store(home).lines("SELECT field_name, new_value FROM audit_logs WHERE table_name = 'templates' AND "
                              "action = 'UPDATE' ORDER BY id"),
            (std::vector<std::string>{"content|neu", "content|[RESET TO DEFAULT]"}));
}

// A store from before these rules: its issued invoices print the template and
// notes they print today, its cancellation lines are linked to the lines they
// cancel, and an issued invoice dated in the future blocks no new invoice.
TEST(IssuedStays, AStoreFromBeforeOpensAndStillIssuesToday) {
  TempHome home;
  issue_first_invoice(home);
  std::string storno_before;
  {
    // The cancellation is made and exported while the schema is still current; its text is what
    // the reopened store must print again. Cancelling also frees sessions 1 and 2 for the new
    // invoice below.
    const auto now = fixed_now(kIssueDay);
    const auto r = invoke(home, {unlock(), status(1, "storniert"), export_pdf(2, "2026-0002")});
    for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
    storno_before = text_of(r[2]);
  }
  {
    // The schema as it was, with an invoice issued "on" 15 December.
    Store store(home);
    // Removes the later table and columns and sets the version back to 17, so the next run opens
    // an older store. Ids 1 and 2 are the invoice and its cancellation, so the inserted one is 3,
    // which the snapshot row refers to. As its number 2026-0003 is then used up, the counter is
    // moved to 4.
    store.exec(std::string(velmoran::test::kWithoutPatientSearch) +
               "DROP TABLE mahnung_snapshots;"
               "ALTER TABLE rechnungs_positionen DROP COLUMN storniert_position_id;"
               "ALTER TABLE rechnung_snapshots DROP COLUMN notizen;"
               "ALTER TABLE rechnung_snapshots DROP COLUMN vorlage;"
               "PRAGMA user_version = 17;"
               "INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES "
               "(1, '2026-0003', '2026-12-15', 'versendet');"
               "INSERT INTO rechnung_snapshots (rechnung_id, patient, praxis, positionen) "
               "SELECT 3, patient, praxis, '[]' FROM rechnung_snapshots WHERE rechnung_id = 1;"
               "UPDATE rechnungsnummer_counter SET naechste_nummer = 4;");
  }
  const auto now = fixed_now(kIssueDay);
  // The first opening of the store since the version was set back, so the dropped columns have to
  // return here. The draft takes id 4 and is dated 20 November, before the already issued
  // 2026-0003 of 15 December, and must still go out.
  const auto r = invoke(home, {unlock(), draft(1, "2026-11-20"), line(4, 1), line(4, 2),
                               call("send_rechnung", {{"id", 4}}), export_pdf(2, "2026-0002")});
  ASSERT_EQ(r.size(), 6u);
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  EXPECT_EQ(r[4].value, "2026-0004");
  // The cancellation's snapshot lost its template and notes with the dropped columns, and still
  // its export has to match the earlier one line by line.
  EXPECT_EQ(lines_of(text_of(r[5])), lines_of(storno_before));
  Store store(home);
  // The links were dropped along with their column, so finding 3|1 and 4|2 again means they were
  // worked out anew from the stored lines.
  EXPECT_EQ(store.lines("SELECT id, storniert_position_id FROM rechnungs_positionen WHERE rechnung_id = 2"),
            (std::vector<std::string>{"3|1", "4|2"}));
  // Counts every snapshot, including the one inserted by hand for 2026-0003: each must have been
  // given a template.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM rechnung_snapshots WHERE vorlage IS NULL"), 0);
  // The notes were dropped from the snapshot too and are back with the text the invoice was issued
  // with; this test never edits them on the invoice itself.
  EXPECT_EQ(store.lines("SELECT notizen FROM rechnung_snapshots WHERE rechnung_id = 1"),
            std::vector<std::string>{"Zahlbar ohne Abzug"});
}

}  // namespace issued_stays_test
