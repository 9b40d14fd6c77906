// An issued invoice stays as issued: what it prints is frozen when it is issued
// and every later export and preview of it prints that; what it bills cannot be
// deleted from under it; dates, fees, factors and tariffs are checked where they
// enter; every change to an invoice, a position or a letter leaves its audit row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "rechnungen/billing_calls.hpp"
#include "records/money.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace frozen_rechnungen_test {

using nlohmann::json;
using velmoran::test::call;
using velmoran::test::invoke;
using velmoran::test::Store;
using velmoran::test::TempHome;
using namespace velmoran::test::rechnungen;
using namespace velmoran::test::practice;

namespace {

// Every harness run of these tests sees 20 November 2026, 10:00 in Berlin.
constexpr const char* kNow = "2026-11-20T10:00:00";

// Expected alike from delete_termin without the stornierenRechnung flag, from delete_termin with
// the flag set to false, and from delete_sitzung, so an absent flag must count as a no.
const std::string kIssuedSession =
    "Diese Sitzung ist Teil einer ausgestellten Rechnung. Bitte zuerst die Rechnung stornieren.";

}  // namespace

// Works in two harness runs on one home: the first issues invoice 1 and keeps its printed text and
// preview, the second changes the data behind them and exports again. Because the changes are made
// through the ordinary calls, a document that still read live rows would show them at once.
TEST(FrozenRechnungen, AnIssuedInvoicePrintsAndPreviewsAsIssuedWhileADraftReadsLive) {
  const auto now = fixed_now(kNow);
  TempHome home;
  // Sessions get ids 1 to 3 in seeding order. The first two go on the issued invoice; the third
  // stays unbilled so that the draft in the second run has a session of its own.
  seed_practice(
      home, {"Anna Beispiel"},
      {{1, "2026-11-02", "10:00", "870"}, {1, "2026-11-09", "10:00", "870"}, {1, "2026-11-16", "10:00", "870"}});
  json moved = velmoran::test::new_patient("Anna Neumann");
  moved["strasse"] = "Hafenstraße 9";
  moved["plz"] = "20095";
  moved["ort"] = "Hamburg";
  // Replies come back in call order with the unlock at 0, so 6 is the PDF export and 7 the
  // preview. Adding a call in front of them shifts the indices used below.
  const auto first = invoke(home, {unlock(), save_praxis(praxis_with("12/345/67890", "DE02 1203 0000")),
                                   draft(1, "2026-11-20"), line(1, 1), line(1, 2), call("send_rechnung", {{"id", 1}}),
                                   export_pdf(1, "2026-0001"), call("generate_rechnung_svg", {{"rechnungId", 1}})});
  // ASSERT rather than EXPECT: the replies are indexed right after this, and a short vector would
  // be read past its end.
  ASSERT_EQ(first.size(), 8u);
  for (const auto& x : first) ASSERT_TRUE(x.ok) << x.text;
  const std::string issued = text_of(first[6]);
  // The parts cover what the document draws on: patient, address, bank data, tax number, session
  // days, fee code and total. The total is two lines of 100.55 €, and one such line is 750 points
  // × 5.82873 ct × 2.3 = 10054.56 ct, rounded to 10055.
  for (const std::string part : {"Anna Beispiel", "Lindenweg 3", "DE02 1203 0000", "12/345/67890", "2. November 2026",
                                 "9. November 2026", "870", "201.10€"})
    EXPECT_TRUE(has(issued, part)) << part << "\n" << issued;

  // The order matters: the changes come first, then the issued invoice is exported and previewed,
  // then a draft is made from the same changed data. The new tariff holds from 1 November and so
  // covers the billed sessions too; at 900 points the simple fee is 5245.86 ct, hence the draft's
  // 52.46.
  const auto r = invoke(
      home,
      {unlock(),
       // everything the documents print changes
       call("update_patient", {{"id", 1}, {"patient", moved}}),
       save_praxis(praxis_with("99/999/99999", "DE99 9999 9999")),
       call("update_termin",
            {{"id", 1}, {"termin", {{"datum", "2026-11-02"}, {"uhrzeit", "10:00"}, {"notiz", "verlegt"}}}}),
       call("create_goa_tarif",
            {{"tarif", {{"code", "870"}, {"beschreibung", "Neu"}, {"punktzahl", 900}, {"gueltigAb", "2026-11-01"}}}}),
       export_pdf(1, "2026-0001"), call("generate_rechnung_svg", {{"rechnungId", 1}}),
       // a draft reads the live rows
       draft(1, "2026-11-20"),
       call("create_rechnungs_position", {{"position",
                                           {{"rechnungId", 2},
                                            {"sitzungId", 3},
                                            {"beschreibung", "GOÄ 870"},
                                            {"einzelbetrag", 52.46},
                                            {"steigerungsfaktor", 1.0},
                                            {"betrag", 52.46}}}}),
       export_pdf(2, "ENTWURF-2")});
  ASSERT_EQ(r.size(), 10u);
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  // The PDFs are compared by their extracted text, split into lines, and not by their bytes. The
  // preview below is compared as the whole returned value, so any difference in it fails.
  EXPECT_EQ(lines_of(text_of(r[5])), lines_of(issued));
  EXPECT_EQ(r[6].value, first[7].value) << "the preview of the issued invoice changed";
  // The counter-check: the draft shows the new name, town and bank data, which proves that the
  // updates took effect. Without it, updates that changed nothing would let the comparisons above
  // pass.
  const std::string live = text_of(r[9]);
  EXPECT_TRUE(has(live, "Anna Neumann") && has(live, "Hamburg") && has(live, "DE99 9999 9999")) << live;
}

// Follows one store through refusal, cancellation and deletion in a single run, so later replies
// depend on earlier ones. Patient 1 has an issued invoice (id 1), patient 2 only a draft (id 2);
// the cancellation made on the way therefore becomes invoice 3.
TEST(FrozenRechnungen, WhatAnIssuedInvoiceBillsIsNotDeletedFromUnderIt) {
  const auto now = fixed_now(kNow);
  TempHome home;
  seed_practice(
      home, {"Anna Beispiel", "Bernd Beispiel"},
      {{1, "2026-11-02", "10:00", "870"}, {1, "2026-11-09", "10:00", "870"}, {2, "2026-11-03", "11:00", "870"}});
  // Positions 1 and 2 belong to invoice 1 and position 3 to the draft. The two reads directly
  // after the refused deletions show the state before anything is cancelled; moving them behind
  // the cancelling delete_termin would make them prove nothing about the refusals.
  const auto r = invoke(
      home, {unlock(), draft(1, "2026-11-20"), line(1, 1), line(1, 2), call("send_rechnung", {{"id", 1}}),
             draft(2, "2026-11-20"), line(2, 3),
             // refused, nothing changes
             call("delete_patient", {{"id", 1}}), call("delete_termin", {{"id", 1}}),
             call("delete_termin", {{"id", 1}, {"stornierenRechnung", false}}), call("delete_sitzung", {{"id", 2}}),
             call("get_rechnung", {{"id", 1}}), call("get_rechnungs_positionen", {{"rechnungId", 1}}),
             // cancelled the normal way, then the appointment goes
             call("delete_termin", {{"id", 1}, {"stornierenRechnung", true}}), call("get_rechnung", {{"id", 1}}),
             call("get_rechnung", {{"id", 3}}), call("get_rechnungs_positionen", {{"rechnungId", 3}}),
             call("get_termin", {{"id", 1}}),
             // a patient with drafts only goes with them; one with issued invoices stays
             call("delete_patient", {{"id", 2}}), call("get_rechnungen_by_patient", {{"patientId", 2}}),
             call("delete_patient", {{"id", 1}})});
  ASSERT_EQ(r.size(), 21u);
  for (std::size_t i : {1u, 2u, 3u, 4u, 5u, 6u}) ASSERT_TRUE(r[i].ok) << i << r[i].text;
  EXPECT_TRUE(rejected(r[7], "BusinessRule",
                       "Der Patient kann nicht gelöscht werden: 1 ausgestellte Rechnung muss aufbewahrt werden."));
  for (std::size_t i : {8u, 9u, 10u}) EXPECT_TRUE(rejected(r[i], "BusinessRule", kIssuedSession)) << i << r[i].text;
  // The refusals must leave no partial effect: the invoice keeps its status, and both positions
  // still point at sessions 1 and 2 rather than at null.
  EXPECT_EQ(r[11].value["status"], "versendet");
  ASSERT_EQ(r[12].value.size(), 2u);
  EXPECT_EQ(r[12].value[0]["sitzungId"], 1);
  EXPECT_EQ(r[12].value[1]["sitzungId"], 2);

  // With the flag set, delete_termin first cancels the invoice that bills the session and then
  // deletes the appointment; it answers null. The whole invoice is cancelled, not only the line of
  // that appointment.
  EXPECT_TRUE(resolved(r[13], nullptr));
  EXPECT_EQ(r[14].value["status"], "storniert");
  EXPECT_EQ(r[15].value["storniertRechnungId"], 1);
  // Invoice 3 carries number 2026-0002: ids and invoice numbers run separately, and the draft with
  // id 2 has used up no number.
  EXPECT_EQ(r[15].value["rechnungsnummer"], "2026-0002");
  // The cancellation mirrors both lines of the invoice, with the amount negated and the
  // description prefixed, although only one of the two appointments was deleted.
  ASSERT_EQ(r[16].value.size(), 2u);
  EXPECT_EQ(r[16].value[0]["betrag"], -100.55);
  EXPECT_EQ(r[16].value[0]["beschreibung"], "STORNO: GOÄ 870: Verhaltenstherapie");
  EXPECT_FALSE(r[17].ok);

  EXPECT_TRUE(resolved(r[18], nullptr));
  EXPECT_TRUE(resolved(r[19], json::array()));
  // The count has risen from one to two, and the sentence to its plural form: the cancelled
  // invoice is still kept as issued, and its cancellation counts as an issued invoice as well.
  EXPECT_TRUE(rejected(r[20], "BusinessRule",
                       "Der Patient kann nicht gelöscht werden: 2 ausgestellte Rechnungen müssen aufbewahrt werden."));
  // The prefix has no closing bar, so it matches rechnungen and rechnungs_positionen together.
  // Only the draft's rows may appear, with the position before the invoice it hangs on; a row for
  // ids 1 or 3 of rechnungen would mean that an issued document had been deleted.
  std::vector<std::string> deletions;
  for (const auto& row : Store(home).audit())
    if (row.starts_with("DELETE|rechnung")) deletions.push_back(row);
  EXPECT_EQ(deletions, (std::vector<std::string>{"DELETE|rechnungs_positionen|3|NULL|NULL|NULL",
                                                 "DELETE|rechnungen|2|NULL|NULL|NULL"}));
}

// A table of refusals. The setup leaves invoice 1 cancelled, drafts 2 to 4 dated in the future, in
// the previous year and ten days before the clock, and invoice 5 as the cancellation of invoice 1,
// numbered 2026-0002.
TEST(FrozenRechnungen, DatesFeesFactorsAndNumbersAreCheckedWhereTheyEnter) {
  const auto now = fixed_now(kNow);
  TempHome home;
  seed_practice(home, {"Anna Beispiel"},
                {{1, "2026-11-02", "10:00", "870"},
                 {1, "2026-11-05", "10:00", "870"},
                 {1, "2025-02-03", "10:00", "870"},
                 {1, "2026-11-06", "10:00", "870"}});
  const auto setup = invoke(
      home, {unlock(), save_praxis(praxis_with("1", "DE1")), draft(1, "2026-11-20"), line(1, 1),
             call("send_rechnung", {{"id", 1}}), draft(1, "2026-12-01"), line(2, 2), draft(1, "2025-03-01"), line(3, 3),
             draft(1, "2026-11-10"), line(4, 4), status(1, "storniert"), export_pdf(5, "2026-0002")});
  for (const auto& x : setup) ASSERT_TRUE(x.ok) << x.text;
  // The export answers with the path of the PDF it wrote. The text is read now and again at the
  // end, because one case asks to export invoice 1 under the number of invoice 5, which must not
  // touch this file.
  const std::string storno_pdf = setup[12].value.get<std::string>();
  const std::string storno_before = pdf_text(storno_pdf);

  // Builds the expected message for a bad date from the field's label and the value exactly as
  // sent, so the empty string appears as an empty pair of quotes.
  const auto day = [](const std::string& label, const std::string& value) {
    return label + ": „" + value + "“ ist kein gültiges Datum. Erwartet wird ein Kalendertag im Format JJJJ-MM-TT.";
  };
  // Shared ending of the three refused issue dates. The date in it is the day of the fixed clock,
  // so it has to change together with kNow.
  const std::string today = " Stellen Sie die Rechnung mit dem heutigen Datum 20.11.2026 aus.";
  struct Case {
    std::string what, line, type, details;
  };
  // `what` only labels a failure; `line` is the call, and `type` and `details` are the expected
  // answer. Validation stands for input that is wrong in itself, such as 30 February, BusinessRule
  // for a well-formed request that the invoice's state or the current day forbids. A new case
  // needs no other change as long as its call is refused, since the replies are found by position.
  const std::vector<Case> cases = {
      {"no such day", draft(1, "2026-02-30"), "Validation", day("Rechnungsdatum", "2026-02-30")},
      {"German form", draft(1, "31.12.2026"), "Validation", day("Rechnungsdatum", "31.12.2026")},
      {"empty date", draft(1, ""), "Validation", day("Rechnungsdatum", "")},
      {"changed date", call("update_rechnung", {{"id", 2}, {"rechnung", {{"rechnungsdatum", "2026-13-45"}}}}),
       "Validation", day("Rechnungsdatum", "2026-13-45")},
      {"future issue date", call("send_rechnung", {{"id", 2}}), "BusinessRule",
       "Das Rechnungsdatum 01.12.2026 liegt in der Zukunft." + today},
      {"other year", call("send_rechnung", {{"id", 3}}), "BusinessRule",
       "Das Rechnungsdatum 01.03.2025 liegt vor dem Tag der Ausstellung." + today},
      {"before the day of issue", call("send_rechnung", {{"id", 4}}), "BusinessRule",
       "Das Rechnungsdatum 10.11.2026 liegt vor dem Tag der Ausstellung." + today},
      {"letter date", mahnung(5, 1, "2026-13-45", "2026-12-31", 0.0), "Validation", day("Mahndatum", "2026-13-45")},
      {"due before letter", mahnung(5, 1, "2026-12-20", "2026-12-19", 0.0), "Validation",
       "Das Fälligkeitsdatum muss nach dem Mahndatum liegen"},
      {"negative fee", mahnung(5, 1, "2026-12-20", "2026-12-30", -2.5), "Validation",
       "Die Mahngebühr muss ein Betrag von mindestens 0,00 € sein"},
      {"factor below the simple rate",
       call("create_rechnungs_position",
            {{"position", {{"rechnungId", 2}, {"beschreibung", "x"}, {"steigerungsfaktor", 0.5}, {"betrag", 21.86}}}}),
       "Validation", "Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen"},
      {"storno of a storno", status(5, "storniert"), "BusinessRule",
       "Eine Stornorechnung kann nicht storniert werden. Stellen Sie für eine Korrektur eine neue Rechnung aus."},
      {"another invoice's number", export_pdf(1, "2026-0002"), "Validation",
       "Die Rechnungsnummer „2026-0002“ gehört nicht zu dieser Rechnung (Rechnungsnummer 2026-0001)"},
  };
  // The unlock takes reply 0, so case i is answered by reply i + 1. The two calls added after the
  // cases sit at cases.size() + 1 and + 2, which gives the total of cases.size() + 3.
  std::vector<std::string> calls = {unlock()};
  for (const auto& c : cases) calls.push_back(c.line);
  // Invoice 1 is cancelled, so it gets no letters; a draft keeps its date.
  calls.push_back(mahnung(1, 1, "2026-11-29", "2026-12-13", 0.0));
  calls.push_back(call("get_rechnung", {{"id", 2}}));
  const auto r = invoke(home, calls);
  ASSERT_EQ(r.size(), cases.size() + 3);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_TRUE(rejected(r[i + 1], cases[i].type, cases[i].details)) << cases[i].what << ": " << r[i + 1].text;
  EXPECT_FALSE(r[cases.size() + 1].ok);  // invoice 1 is cancelled: no letters
  // Draft 2 was the target of a refused date change and of a refused issue. Its old date shows
  // that neither attempt was stored in part.
  EXPECT_EQ(r[cases.size() + 2].value["rechnungsdatum"], "2026-12-01");
  EXPECT_EQ(pdf_text(storno_pdf), storno_before) << "another invoice's export overwrote the file";
}

// Moves the clock forward in separate scopes over one store, since `now` holds only within its
// block. The invoice of 20 November is due 14 days later, on 4 December, so the first day on which
// a letter is accepted is 5 December.
TEST(FrozenRechnungen, ALetterIsDueOnlyAfterTheInvoiceAndPrintsEveryFeeItAsksFor) {
  TempHome home;
  seed_practice(home, {"Anna Beispiel"}, {{1, "2026-11-02", "10:00", "870"}});
  {
    const auto now = fixed_now(kNow);
    const auto r = invoke(home, {unlock(), save_praxis(praxis_with("1", "DE1")), draft(1, "2026-11-20"), line(1, 1),
                                 call("send_rechnung", {{"id", 1}})});
    for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  }
  // Declared outside the blocks because the last export is still read after its clock has gone out
  // of scope. The first letter's text is copied into `first` before `r` is overwritten.
  std::vector<velmoran::test::InvokeReply> r;
  {
    // The boundary itself: at 18:00 on the due day the invoice is not yet overdue, and a letter
    // dated that day is refused. The refused letter takes no id, so the accepted one below is
    // letter 1.
    const auto now = fixed_now("2026-12-04T18:00:00");
    r = invoke(home, {unlock(), mahnung(1, 1, "2026-12-04", "2026-12-18", 2.5)});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(rejected(r[1], "BusinessRule",
                         "Die Rechnung ist erst nach dem 04.12.2026 überfällig: Das Mahndatum muss danach liegen."));
  }
  std::string first;
  {
    const auto now = fixed_now("2026-12-05T08:00:00");
    r = invoke(home, {unlock(), mahnung(1, 1, "2026-12-05", "2026-12-19", 2.5),
                      call("export_mahnung_pdf", {{"mahnungId", 1}})});
    for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
    first = text_of(r[2]);
  }
  {
    // The second letter has a fee of its own and must also carry the unpaid fee of the first.
    const auto now = fixed_now("2026-12-20T08:00:00");
    r = invoke(home, {unlock(), mahnung(1, 2, "2026-12-20", "2027-01-03", 5.0),
                      call("export_mahnung_pdf", {{"mahnungId", 2}})});
    for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  }
  // Reads the amounts in printing order: the invoice's 100.55 three times, the fee of 2.50, then
  // the sum of 103.05. Checking the whole list also catches an amount that is printed twice or
  // left out.
  EXPECT_EQ(printed_cents(first, " EUR"), (std::vector<std::int64_t>{10055, 10055, 10055, 250, 10305})) << first;
  EXPECT_TRUE(has(first, "Mahngebühr 1. Mahnung: 2.50 EUR") && has(first, "Gesamtbetrag: 103.05 EUR")) << first;
  // Here the fees add up over the letters: 100.55 + 2.50 + 5.00 = 108.05. Asking for the sum
  // without listing both fees would fail as well.
  const std::string second = text_of(r[2]);
  EXPECT_TRUE(has(second, "Mahngebühr 1. Mahnung: 2.50 EUR") && has(second, "Mahngebühr 2. Mahnung: 5.00 EUR") &&
              has(second, "Gesamtbetrag: 108.05 EUR"))
      << second;
}

// Two sessions carry the same code T1 on either side of a tariff change, so the price must come
// from the session's day and not from the clock, which stands in November. The sessions are seeded
// before their tariffs exist; the tariff is looked up when the fee is calculated.
TEST(FrozenRechnungen, ASessionIsPricedWithTheTariffOfItsDayRoundedOnce) {
  const auto now = fixed_now(kNow);
  TempHome home;
  seed_practice(home, {"Anna Beispiel"},
                {{1, "2026-03-02", "10:00", "T1"}, {1, "2026-08-03", "10:00", "T1"}, {1, "2026-03-02", "11:00", "T2"}});
  // Leaves gueltigBis out altogether when no end is given, which makes the tariff open-ended. The
  // two T1 periods meet without overlapping, 30 June and 1 July, so a day has one matching tariff.
  const auto tarif = [](const std::string& code, int punkte, const std::string& ab, std::optional<std::string> bis) {
    json t = {{"code", code}, {"beschreibung", "Test"}, {"punktzahl", punkte}, {"gueltigAb", ab}};
    if (bis) t["gueltigBis"] = *bis;
    return call("create_goa_tarif", {{"tarif", t}});
  };
  const auto r = invoke(
      home,
      {unlock(), tarif("T1", 750, "2026-01-01", "2026-06-30"), tarif("T1", 800, "2026-07-01", std::nullopt),
       tarif("T2", 1521, "2026-01-01", std::nullopt), call("calculate_sitzung_betrag", {{"sitzungId", 1}}),
       call("calculate_sitzung_betrag", {{"sitzungId", 2}}), call("calculate_sitzung_betrag", {{"sitzungId", 3}})});
  ASSERT_EQ(r.size(), 7u);
  EXPECT_TRUE(resolved(r[4], 43.72));  // 750 × 5.82873 ct = 4371.5 ct
  EXPECT_TRUE(resolved(r[5], 46.63));  // 800 points from July
  // Guards against rounding in steps: the product is 8865.498 ct and rounds to 8865. Rounded to
  // hundredths first it would become 8865.50 and then 8866, one cent too much.
  EXPECT_TRUE(resolved(r[6], 88.65));  // 1521 × 5.82873 ct = 8865.50 ct, less than half a cent above
}

// Compares the complete list of audit rows in order, so an extra row fails as much as an absent
// one. The draft is moved from 10 to 20 November before it is sent, because an invoice is issued
// only with the current day's date.
TEST(FrozenRechnungen, EveryChangeToAnInvoiceItsPositionsAndLettersIsAudited) {
  const auto now = fixed_now(kNow);
  TempHome home;
  seed_practice(home, {"Anna Beispiel"}, {{1, "2026-11-02", "10:00", "870"}});
  const auto update = [](json fields) { return call("update_rechnung", {{"id", 1}, {"rechnung", fields}}); };
  // The update after the payment sends notes "b" a second time. The field does not change, so the
  // expected list has just one row for it: a row stands for a changed value, not for a call.
  const auto r = invoke(home, {unlock(), draft(1, "2026-11-10"), line(1, 1),
                               update({{"rechnungsdatum", "2026-11-20"}, {"notizen", "a"}, {"diagnoseText", "F32.1"}}),
                               call("send_rechnung", {{"id", 1}}), update({{"notizen", "b"}}), status(1, "bezahlt"),
                               update({{"notizen", "b"}, {"zahlungsdatum", "2026-11-20"}}), status(1, "versendet")});
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  {
    // The clock moves past the due day of 4 December, as the letter would otherwise be refused.
    // The cancellation comes last so that the invoice is still open when the letter is created.
    const auto later = fixed_now("2026-12-10T10:00:00");
    const auto l = invoke(home, {unlock(), mahnung(1, 1, "2026-12-10", "2026-12-24", 0.0), status(1, "storniert")});
    for (const auto& x : l) ASSERT_TRUE(x.ok) << x.text;
  }
  std::vector<std::string> rows;
  // "|rechnung" has no closing bar and so takes in both the invoices and their positions; rows of
  // other tables, such as those for patients, are dropped.
  for (const auto& row : Store(home).audit())
    if (row.find("|rechnung") != std::string::npos || row.find("|mahnungen|") != std::string::npos) rows.push_back(row);
  // A row reads action, table, id, field, old value, new value; creations have NULL in the last
  // three. Issuing writes status and number as two rows, and going back from bezahlt to versendet
  // also clears the payment date. On cancelling, the new invoice and its line are recorded before
  // the old invoice's status changes.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "CREATE|rechnungen|1|NULL|NULL|NULL",
                      "CREATE|rechnungs_positionen|1|NULL|NULL|NULL",
                      "UPDATE|rechnungen|1|rechnungsdatum|2026-11-10|2026-11-20",
                      "UPDATE|rechnungen|1|notizen|NULL|a",
                      "UPDATE|rechnungen|1|diagnose_text|NULL|F32.1",
                      "UPDATE|rechnungen|1|status|entwurf|versendet",
                      "UPDATE|rechnungen|1|rechnungsnummer|NULL|2026-0001",
                      "UPDATE|rechnungen|1|notizen|a|b",
                      "UPDATE|rechnungen|1|status|versendet|bezahlt",
                      "UPDATE|rechnungen|1|zahlungsdatum|NULL|2026-11-20",
                      "UPDATE|rechnungen|1|status|bezahlt|versendet",
                      "UPDATE|rechnungen|1|zahlungsdatum|2026-11-20|NULL",
                      "CREATE|mahnungen|1|NULL|NULL|NULL",
                      "CREATE|rechnungen|2|NULL|NULL|NULL",
                      "CREATE|rechnungs_positionen|2|NULL|NULL|NULL",
                      "UPDATE|rechnungen|1|status|versendet|storniert",
                  }));
}

// A store from before the snapshots: its issued invoices and their cancellation
// are frozen when it is opened and print exactly as before, and stay so.
TEST(FrozenRechnungen, IssuedInvoicesOfAnOlderStoreAreFrozenWhenItOpens) {
  const auto now = fixed_now(kNow);
  TempHome home;
  // The later day is seeded first, so session 1 is 9 November and session 2 is 2 November.
  // Position order and date order therefore differ, and a cancellation line tied to the wrong
  // original would print another day.
  seed_practice(home, {"Anna Beispiel"}, {{1, "2026-11-09", "10:00", "870"}, {1, "2026-11-02", "10:00", "870"}});
  for (const auto& x : invoke(home, {unlock(), save_praxis(praxis_with("12/345/67890", "DE02 1203 0000")),
                                     draft(1, "2026-11-20"), line(1, 1), line(1, 2)}))
    ASSERT_TRUE(x.ok) << x.text;
  // Issues and cancels in the current form and keeps both texts as the reference. The cancellation
  // of invoice 1 is invoice 2, numbered 2026-0002.
  const auto before = invoke(home, {unlock(), call("send_rechnung", {{"id", 1}}), status(1, "storniert"),
                                    export_pdf(1, "2026-0001"), export_pdf(2, "2026-0002")});
  for (const auto& x : before) ASSERT_TRUE(x.ok) << x.text;
  const std::string invoice = text_of(before[3]);
  const std::string storno = text_of(before[4]);
  // Makes sure that the reference text of the cancellation names a session day. Otherwise the
  // comparison at the end would not notice if the link from its lines to the billed sessions were
  // lost.
  ASSERT_TRUE(has(storno, "9. November 2026")) << storno;
  {
    // Turns the store back into one of schema version 16 by dropping both snapshot tables and the
    // link between a cancellation line and its original, then lowering SQLite's user_version. That
    // number marks which schema a store has, so it must go down together with the tables. The
    // block closes the store before the next run opens it.
    Store store(home);
    store.exec(
        std::string(velmoran::test::kWithoutPatientSearch) +
        "DROP TABLE mahnung_snapshots; DROP TABLE rechnung_snapshots; ALTER TABLE rechnungs_positionen DROP COLUMN "
        "storniert_position_id; "
        "PRAGMA user_version = 16;");
  }
  json moved = velmoran::test::new_patient("Anna Neumann");
  // Exports both documents twice. Replies 1 and 2 come right after the store was opened and check
  // what was frozen; 5 and 6 come after patient and practice have changed and check that the
  // exports no longer read the live rows.
  const auto after =
      invoke(home, {unlock(), export_pdf(1, "2026-0001"), export_pdf(2, "2026-0002"),
                    call("update_patient", {{"id", 1}, {"patient", moved}}), save_praxis(praxis_with("0", "DE0")),
                    export_pdf(1, "2026-0001"), export_pdf(2, "2026-0002")});
  for (const auto& x : after) ASSERT_TRUE(x.ok) << x.text;
  // One snapshot for the invoice and one for its cancellation; opening the store and exporting
  // repeatedly must not add more.
  EXPECT_EQ(Store(home).count("SELECT COUNT(*) FROM rechnung_snapshots"), 2);
  for (std::size_t i : {1u, 5u}) EXPECT_EQ(lines_of(text_of(after[i])), lines_of(invoice)) << i;
  for (std::size_t i : {2u, 6u}) EXPECT_EQ(lines_of(text_of(after[i])), lines_of(storno)) << i;
}

// The table the page's pricing is checked against: every built-in tariff at the
// usual factors, priced by the back end's one helper.
TEST(FrozenRechnungen, TheBuiltInTariffsPriceAsTheFeeTableSays) {
  TempHome home;
  const auto r = invoke(home, {unlock(), call("get_goa_tarife")});
  ASSERT_EQ(r.size(), 2u);
  ASSERT_EQ(r[1].value.size(), 16u);
  // Header plus 16 tariffs × 5 factors, 80 rows in the order in which the call returns the
  // tariffs, so a changed order fails like a changed price.
  std::string table = "code\tpunktzahl\tfaktor\tcent\n";
  for (const auto& t : r[1].value)
    for (const std::string faktor : {"1.0", "1.8", "2.3", "2.31", "3.5"}) {
      // The factor stays a string in the loop so that it is written into the table exactly as
      // listed. The helper's result can be empty, hence the check before it is dereferenced.
      const auto cents = velmoran::records::goa_fee_cents(t["punktzahl"].get<std::int64_t>(), std::stod(faktor));
      ASSERT_TRUE(cents);
      table += t["code"].get<std::string>() + "\t" + std::to_string(t["punktzahl"].get<int>()) + "\t" + faktor + "\t" +
               std::to_string(*cents) + "\n";
    }
  // Fixed numbers that do not depend on the fixture: 4371.5475 ct × 2.3 = 10054.56, rounded to
  // 10055. Starting from the rounded simple fee, 4372 × 2.3 = 10055.6, would give 10056.
  EXPECT_EQ(velmoran::records::goa_fee_cents(750, 2.3), 10055);
  EXPECT_EQ(velmoran::records::goa_fee_cents(1521, 1.0), 8865);
  const std::filesystem::path fixture =
      std::filesystem::path(VELMORAN_TEST_SOURCE_DIR) / "tests/fixtures/goa-gebuehren.tsv";
  // The variable only has to be set; even an empty value triggers the rewrite. The run then ends
  // as skipped instead of passed, because nothing was compared, while the two fixed prices above
  // have already been checked.
  if (std::getenv("VELMORAN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(fixture, std::ios::binary) << table;
    GTEST_SKIP() << "fee table written to " << fixture;
  }
  // Binary mode on both sides keeps the line ends as they are, so the comparison is byte for byte.
  // A fixture that cannot be opened reads as empty and fails against the table.
  std::ifstream in(fixture, std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(table, stored) << "set VELMORAN_UPDATE_GOLDEN=1 to rewrite the fee table";
}

}  // namespace frozen_rechnungen_test
