// Invoices through the command harness: drafts and their numbers, sending with
// the yearly sequence, payment and cancellation, and the edit and delete rules.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "rechnungen/rechnungen_pdf_support.hpp"
#include "helpers/practice.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace rechnungen_test {

using nlohmann::json;
using velmoran::test::invoke;
using velmoran::test::TempHome;
using namespace velmoran::test::practice;
using velmoran::test::rechnungen::fixed_now;

namespace {

// `extra` is a copy, and the two parameters are written into it last, so a `patientId` or
// `rechnungsdatum` inside it is overwritten. The result is the request text alone; nothing reaches
// the store until `invoke` runs it.
std::string create(std::int64_t patient_id, const std::string& datum, json extra = json::object()) {
  extra["patientId"] = patient_id;
  extra["rechnungsdatum"] = datum;
  return call("create_rechnung", {{"rechnung", extra}});
}

// A line of session `sitzung` (GOÄ 870, 43.72 € simple), at the simple rate unless
// `extra` says otherwise.
std::string position(std::int64_t rechnung_id, std::int64_t sitzung, json extra = json::object()) {
  extra["rechnungId"] = rechnung_id;
  extra["sitzungId"] = sitzung;
  extra["beschreibung"] = extra.value("beschreibung", "GOÄ 870");
  // The unit price is fixed and replaces one passed in `extra`.
  extra["einzelbetrag"] = 43.72;
  if (!extra.contains("steigerungsfaktor")) extra["steigerungsfaktor"] = 1.0;
  // The amount is not worked out from the factor: a caller that passes `steigerungsfaktor` 2.3
  // must pass the matching `betrag` as well, or the line stays at 43.72.
  if (!extra.contains("betrag")) extra["betrag"] = 43.72;
  return call("create_rechnungs_position", {{"position", extra}});
}

// Patient 1 with `n` sessions of 870 in May 2024.
void seed_sessions(const TempHome& home, int n) {
  std::vector<SeedSitzung> sitzungen;
  // Session i falls on day i + 1, so n = 3 gives 2, 3 and 4 May. The tests address the sessions by
  // the ids 1 to n, in this order.
  for (int i = 1; i <= n; ++i) sitzungen.push_back({1, fmt::format("2024-05-{:02}", i + 1), "10:00"});
  seed_practice(home, {"Anna Beispiel"}, sitzungen);
}

// `to` goes out unchecked, so a test can also send a status the program does not know.
std::string status(std::int64_t id, const std::string& to) {
  return call("change_rechnung_status", {{"id", id}, {"newStatus", to}});
}

std::string get(std::int64_t id) { return call("get_rechnung", {{"id", id}}); }

// The harness runs of these tests see 20 June 2024, so the invoices of June
// 2024 are issued in their own year.
constexpr int kYear = 2024;
// Must be the date of the `fixed_now` call that opens each test, because payment dates and the
// date of a cancellation invoice are compared with it.
constexpr const char* kToday = "2024-06-20";

// The width is a minimum: 1 gives "2024-0001", while 10000 would print with all five digits.
std::string number(int n) { return fmt::format("{}-{:04}", kYear, n); }

// The sequence number the next final invoice of this year gets.
std::int64_t counter(const TempHome& home) {
  // Read straight from the table, past the commands. The column holds the next number, not the
  // last one given out: after three invoices it reads 4.
  return Store(home).count(fmt::format("SELECT naechste_nummer FROM rechnungsnummer_counter WHERE jahr = {}", kYear));
}

}  // namespace

TEST(Rechnungen, DraftsCarryTheirIdAsNumber) {
  const auto now = fixed_now("2024-06-20T10:00:00");
  TempHome home;
  seed_practice(home, {"Anna Beispiel"});
  // Reply r[i] belongs to the i-th call, with the unlock at 0, so a call inserted in the middle
  // shifts every index checked below.
  const auto r = invoke(
      home, {unlock(), create(1, "2024-06-01", {{"notizen", "erste"}}), create(1, "2024-06-03"), get(2),
             call("get_rechnungen"), create(42, "2024-06-01"), call("calculate_rechnung_total", {{"rechnungId", 2}}),
             call("calculate_rechnung_total", {{"rechnungId", 99}})});
  EXPECT_TRUE(resolved(r[1], 1));
  EXPECT_TRUE(resolved(r[2], 2));
  // Comparing the raw text also pins the order of the keys and that empty fields are sent as null
  // instead of being left out.
  EXPECT_EQ(r[3].text, R"({"id":2,"patientId":1,"patientName":"Anna Beispiel","rechnungsnummer":"ENTWURF-2",)"
                       R"("rechnungsdatum":"2024-06-03","status":"entwurf","zahlungsdatum":null,"notizen":null,)"
                       R"("diagnoseText":null,"storniertRechnungId":null})");
  // The list was asked for before the failing creation for patient 42, so it holds just the two
  // drafts.
  ASSERT_EQ(r[4].value.size(), 2u);
  EXPECT_EQ(r[4].value[0]["id"], 2) << "newest invoice date first";
  EXPECT_EQ(r[4].value[1]["rechnungsnummer"], "ENTWURF-1");
  EXPECT_EQ(r[4].value[1]["notizen"], "erste");
  // One patient is seeded, so 42 does not exist; the refusal comes from the database's foreign
  // key.
  EXPECT_TRUE(rejected(r[5], "ConstraintViolation", "FOREIGN KEY constraint failed"));
  EXPECT_TRUE(resolved(r[6], 0.0));
  // An unknown invoice totals 0.0 like one without positions; this command does not report a
  // missing id.
  EXPECT_TRUE(resolved(r[7], 0.0));
}

// The draft is inserted as "TEMP" and renumbered; when the renumbering fails, no
// "TEMP" row may stay behind, or every later creation fails on the UNIQUE number.
TEST(Rechnungen, FailedRenumberingLeavesNoTempRow) {
  const auto now = fixed_now("2024-06-20T10:00:00");
  TempHome home;
  seed_practice(home, {"Anna Beispiel"});
  // The trigger looks at updates to a draft number, so the insert of the "TEMP" row still succeeds
  // and the step after it is the one that aborts.
  Store(home).exec(
      "CREATE TRIGGER refuse_renumbering BEFORE UPDATE OF rechnungsnummer ON rechnungen "
      "WHEN NEW.rechnungsnummer LIKE 'ENTWURF-%' BEGIN SELECT RAISE(ABORT, 'renumbering refused'); END");
  auto r = invoke(home, {unlock(), create(1, "2024-06-01"), call("get_rechnungen")});
  EXPECT_TRUE(rejected(r[1], "Sql", "renumbering refused"));
  // The list runs in the same harness run as the failed creation, so it would show a row that was
  // left behind there.
  EXPECT_TRUE(resolved(r[2], json::array()));
  {
    Store s(home);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM rechnungen"), 0);
    // With the first trigger gone, the renumbering succeeds again and the audit insert is the one
    // step left to fail.
    s.exec("DROP TRIGGER refuse_renumbering");
    // The draft commits with its audit row or not at all.
    s.exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'no audit'); END");
  }
  r = invoke(home, {unlock(), create(1, "2024-06-01"), call("get_rechnungen")});
  EXPECT_TRUE(rejected(r[1], "Sql", "no audit"));
  EXPECT_TRUE(resolved(r[2], json::array()));
  EXPECT_EQ(Store(home).count("SELECT COUNT(*) FROM rechnungen"), 0);
}

TEST(Rechnungen, SendPayAndCancel) {
  const auto now = fixed_now("2024-06-20T10:00:00");
  TempHome home;
  seed_sessions(home, 3);
  // Invoice 1 is sent, paid, set back, paid again and cancelled. Invoice 2 is sent in between and
  // takes the second number, so the cancellation has to draw the third.
  const auto r = invoke(
      home,
      {unlock(),
       create(1, kToday),
       call("send_rechnung", {{"id", 1}}),
       position(1, 1, {{"steigerungsfaktor", 2.3}, {"betrag", 100.55}}),
       position(1, 2, {{"beschreibung", "870 - Einzelbehandlung"}, {"begruendungText", "Krise"}, {"begruendungId", 4}}),
       call("send_rechnung", {{"id", 1}}),
       call("send_rechnung", {{"id", 1}}),  // 5, 6
       create(1, kToday),
       position(2, 3),
       call("send_rechnung", {{"id", 2}}),  // 7, 8, 9
       status(1, "bezahlt"),
       get(1),
       status(1, "versendet"),
       get(1),
       status(1, "bezahlt"),  // 10-14
       status(1, "storniert"),
       get(3),
       call("get_rechnungs_positionen", {{"rechnungId", 3}}),  // 15-17
       call("calculate_rechnung_total", {{"rechnungId", 1}}),
       call("calculate_rechnung_total", {{"rechnungId", 3}}),
       get(1),  // 18-20
       call("get_unbilled_sitzungen"),
       status(3, "bezahlt"),                                                               // 21, 22
       call("get_audit_logs_by_table", {{"tableName", "rechnungen"}, {"recordId", 1}})});  // 23
  EXPECT_TRUE(rejected(r[2], "BusinessRule", "Rechnung kann nicht versendet werden: Keine Positionen vorhanden"));
  EXPECT_TRUE(resolved(r[5], number(1))) << "the refused send used no number";
  EXPECT_TRUE(rejected(r[6], "BusinessRule", "Nur Entwürfe können versendet werden. Aktueller Status: versendet"));
  EXPECT_TRUE(resolved(r[9], number(2)));

  EXPECT_TRUE(resolved(r[10], nullptr));
  EXPECT_EQ(r[11].value["status"], "bezahlt");
  EXPECT_EQ(r[11].value["zahlungsdatum"], kToday);
  EXPECT_EQ(r[11].value["rechnungsnummer"], number(1));
  EXPECT_TRUE(resolved(r[12], nullptr));
  EXPECT_EQ(r[13].value["status"], "versendet");
  // Going back from "bezahlt" to "versendet" clears the payment date; the second payment sets it
  // anew.
  EXPECT_TRUE(r[13].value["zahlungsdatum"].is_null());

  // Cancelling the paid invoice: a negating cancellation invoice with the next number.
  EXPECT_TRUE(resolved(r[15], 3));
  // The cancellation invoice gets id 3 after the two drafts, starts as "versendet" without being a
  // draft first, and points back to invoice 1. The doubled braces are fmt's escape for literal
  // ones.
  EXPECT_EQ(r[16].text, fmt::format(R"({{"id":3,"patientId":1,"patientName":"Anna Beispiel","rechnungsnummer":"{}",)"
                                    R"("rechnungsdatum":"{}","status":"versendet","zahlungsdatum":null,)"
                                    R"("notizen":null,"diagnoseText":null,"storniertRechnungId":1}})",
                                    number(3), kToday));
  // Ids 4 and 5 follow the three positions created above. Just `betrag` changes sign; unit price
  // and factor stay positive and the justification is copied. The session is left null, so the
  // cancellation does not bill it a second time.
  EXPECT_EQ(r[17].text,
            R"([{"id":4,"rechnungId":3,"sitzungId":null,"beschreibung":"STORNO: GOÄ 870","einzelbetrag":43.72,)"
            R"("steigerungsfaktor":2.3,"betrag":-100.55,"begruendungText":null,"begruendungId":null},)"
            R"({"id":5,"rechnungId":3,"sitzungId":null,"beschreibung":"STORNO: 870 - Einzelbehandlung",)"
            R"("einzelbetrag":43.72,"steigerungsfaktor":1.0,"betrag":-43.72,"begruendungText":"Krise",)"
            R"("begruendungId":4}])");
  // 100.55 + 43.72 = 144.27, compared with a small tolerance because the sum is a floating-point
  // one.
  EXPECT_DOUBLE_EQ(r[18].value.get<double>(), 144.27);
  // Exact equality is right here: both totals add the same amounts, with opposite signs.
  EXPECT_EQ(r[19].value.get<double>(), -r[18].value.get<double>());
  EXPECT_EQ(r[20].value["status"], "storniert");
  EXPECT_EQ(r[20].value["zahlungsdatum"], kToday) << "a cancelled paid invoice keeps its payment date";
  // Sessions 1 and 2 come free, while session 3 stays billed by invoice 2.
  ASSERT_EQ(r[21].value.size(), 2u) << "the sessions of the cancelled invoice are billable again";
  // The later session, of 3 May, is listed ahead of the one of 2 May.
  EXPECT_EQ(r[21].value[0]["id"], 2);
  EXPECT_TRUE(resolved(r[22], nullptr)) << "a cancellation invoice follows the rules of a sent one";

  // The send and each status change wrote their field rows.
  std::vector<std::tuple<json, json, json>> changes;
  for (const auto& row : r[23].value) changes.emplace_back(row["fieldName"], row["oldValue"], row["newValue"]);
  // Each wanted row is searched for anywhere in the log, so order and further rows do not matter.
  // The number's old value is null, not the draft number it replaces.
  for (const auto& want : std::vector<std::tuple<json, json, json>>{{"status", "entwurf", "versendet"},
                                                                    {"rechnungsnummer", nullptr, number(1)},
                                                                    {"status", "versendet", "bezahlt"},
                                                                    {"status", "bezahlt", "versendet"},
                                                                    {"status", "bezahlt", "storniert"}})
    EXPECT_NE(std::find(changes.begin(), changes.end(), want), changes.end()) << std::get<0>(want);
  // Three numbers were drawn: two sends and one cancellation.
  EXPECT_EQ(counter(home), 4);
}

TEST(Rechnungen, RefusedStatusChanges) {
  const auto now = fixed_now("2024-06-20T10:00:00");
  TempHome home;
  seed_sessions(home, 3);
  // 1 entwurf, 2 versendet, 3 bezahlt, 4 storniert (5 is its cancellation invoice).
  std::vector<std::string> calls = {unlock()};
  for (int id = 1; id <= 4; ++id) calls.push_back(create(1, kToday));
  // Invoice id bills session id - 1, so 2, 3 and 4 use sessions 1, 2 and 3 once each. Invoice 1
  // gets no position and stays a draft.
  for (int id = 2; id <= 4; ++id) {
    calls.push_back(position(id, id - 1));
    calls.push_back(call("send_rechnung", {{"id", id}}));
  }
  calls.push_back(status(3, "bezahlt"));
  calls.push_back(status(4, "storniert"));
  // Index of the first refused call: 1 unlock, 4 creations, 6 calls for positions and sends, and 2
  // status changes make 13.
  const std::size_t first = calls.size();
  // `from` serves the expected message alone; the call sends `to`. Of the 16 pairs of the four
  // statuses these 12 are refused, leaving "versendet" and "bezahlt" to change into each other or
  // into "storniert". A draft cannot become "versendet" this way: that takes `send_rechnung`,
  // which also draws the number.
  const std::vector<std::tuple<int, std::string, std::string>> refused = {
      {1, "entwurf", "entwurf"},     {1, "entwurf", "versendet"}, {1, "entwurf", "bezahlt"},
      {1, "entwurf", "storniert"},   {2, "versendet", "entwurf"}, {2, "versendet", "versendet"},
      {3, "bezahlt", "entwurf"},     {3, "bezahlt", "bezahlt"},   {4, "storniert", "entwurf"},
      {4, "storniert", "versendet"}, {4, "storniert", "bezahlt"}, {4, "storniert", "storniert"}};
  for (const auto& [id, from, to] : refused) calls.push_back(status(id, to));
  // Status names are case-sensitive, so the capital letter makes this an unknown one.
  calls.push_back(status(2, "Versendet"));
  calls.push_back(status(2, "gemahnt"));
  calls.push_back(status(99, "bezahlt"));
  calls.push_back(call("send_rechnung", {{"id", 3}}));
  calls.push_back(call("send_rechnung", {{"id", 99}}));
  calls.push_back(call("get_rechnungen"));
  const auto r = invoke(home, calls);
  ASSERT_EQ(r.size(), calls.size());
  // The last setup call, cancelling invoice 4, answers with the id of the new cancellation
  // invoice. A wrong id here would make the checks below meaningless, hence the assertion that
  // stops the test.
  ASSERT_TRUE(resolved(r[first - 1], 5));
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const auto& [id, from, to] = refused[i];
    EXPECT_TRUE(rejected(r[first + i], "BusinessRule", fmt::format("Ungültiger Statuswechsel: {} -> {}", from, to)));
  }
  // From here `i` walks the remaining replies in the order their calls were pushed, ending at the
  // list of invoices.
  std::size_t i = first + refused.size();
  EXPECT_TRUE(rejected(r[i++], "BusinessRule", "Unknown RechnungStatus: Versendet"));
  EXPECT_TRUE(rejected(r[i++], "BusinessRule", "Unknown RechnungStatus: gemahnt"));
  EXPECT_TRUE(rejected(r[i++], "NotFound", not_found("Rechnung", 99)));
  EXPECT_TRUE(rejected(r[i++], "BusinessRule", "Nur Entwürfe können versendet werden. Aktueller Status: bezahlt"));
  EXPECT_TRUE(rejected(r[i++], "NotFound", not_found("Rechnung", 99)));
  // The final statuses show that none of the refused calls changed an invoice.
  std::map<std::int64_t, std::string> stati;
  for (const auto& row : r[i].value) stati[row["id"]] = row["status"];
  EXPECT_EQ(stati, (std::map<std::int64_t, std::string>{
                       {1, "entwurf"}, {2, "versendet"}, {3, "bezahlt"}, {4, "storniert"}, {5, "versendet"}}));
}

// The counter decides the number; a send that fails after drawing one gives it back.
TEST(Rechnungen, NumberingFromTheCounter) {
  const auto now = fixed_now("2024-06-20T10:00:00");
  TempHome home;
  seed_sessions(home, 2);
  {
    Store s(home);
    s.exec(fmt::format("INSERT INTO rechnungsnummer_counter (jahr, naechste_nummer) VALUES ({}, 9999)", kYear));
    // A number the counter will hand out again (an imported invoice).
    s.exec(
        fmt::format("INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) "
                    "VALUES (1, '{}-10000', '2024-01-01', 'bezahlt')",
                    kYear));
  }
  // The imported invoice already holds id 1, so the two drafts are 2 and 3.
  const auto r = invoke(home, {unlock(), create(1, kToday), create(1, kToday), position(2, 1), position(3, 2),
                               call("send_rechnung", {{"id", 2}}), call("send_rechnung", {{"id", 3}}), get(3)});
  EXPECT_TRUE(resolved(r[5], fmt::format("{}-9999", kYear)));
  // The first send moved the counter to 10000, so this one draws "2024-10000", which the imported
  // invoice holds.
  EXPECT_EQ(r[6].value["type"], "ConstraintViolation") << r[6].text;
  EXPECT_EQ(r[7].value["status"], "entwurf");
  EXPECT_EQ(r[7].value["rechnungsnummer"], "ENTWURF-3");
  // Had the failed send kept its draw, the counter would read 10001.
  EXPECT_EQ(counter(home), 10000);
}

TEST(Rechnungen, EditAndDeleteRules) {
  const auto now = fixed_now("2024-06-20T10:00:00");
  TempHome home;
  seed_sessions(home, 2);
  // Passes on exactly the fields given, since leaving one out has a meaning of its own.
  const auto update = [](std::int64_t id, json fields) {
    return call("update_rechnung", {{"id", id}, {"rechnung", fields}});
  };
  const auto r = invoke(home, {unlock(),
                               create(1, "2024-06-01", {{"notizen", "n"}, {"diagnoseText", "F32.1"}}),
                               update(1, {{"notizen", "neu"}}),
                               get(1),  // 2, 3
                               update(1, {{"rechnungsdatum", kToday}, {"diagnoseText", "F33.0"}}),
                               get(1),
                               position(1, 1),
                               call("send_rechnung", {{"id", 1}}),  // 5-7
                               update(1, {{"rechnungsdatum", "2024-06-02"}, {"diagnoseText", "x"}}),
                               update(1, {{"diagnoseText", "x"}}),
                               update(1, {{"notizen", "Überweisung angekündigt"}}),
                               get(1),  // 10, 11
                               call("delete_rechnung", {{"id", 1}}),
                               update(99, json::object()),
                               call("delete_rechnung", {{"id", 99}}),
                               get(99),  // 15
                               create(1, "2024-06-05"),
                               position(2, 2),
                               call("delete_rechnung", {{"id", 2}}),  // 16-18
                               call("get_rechnungs_positionen", {{"rechnungId", 2}}),
                               call("get_rechnungen"),
                               call("get_audit_logs_by_table", {{"tableName", "rechnungen"}, {"recordId", 2}})});  // 21
  EXPECT_TRUE(resolved(r[2], nullptr));
  EXPECT_EQ(r[3].value["rechnungsdatum"], "2024-06-01") << "an absent date stays";
  EXPECT_EQ(r[3].value["notizen"], "neu");
  EXPECT_TRUE(r[3].value["diagnoseText"].is_null()) << "an absent diagnosis is cleared on a draft";
  EXPECT_EQ(r[5].value["rechnungsdatum"], kToday);
  // The second update did not name the notes, so the draft lost them, just as the first one
  // cleared the diagnosis.
  EXPECT_TRUE(r[5].value["notizen"].is_null());
  EXPECT_EQ(r[5].value["diagnoseText"], "F33.0");

  // This update carries a new date and a new diagnosis, and the date is the one reported. The next
  // update sends the diagnosis alone to reach its own check.
  EXPECT_TRUE(rejected(r[8], "BusinessRule", "Rechnungsdatum kann nach dem Versenden nicht mehr geändert werden"));
  EXPECT_TRUE(rejected(r[9], "BusinessRule", "Diagnose kann nach dem Versenden nicht mehr geändert werden"));
  EXPECT_TRUE(resolved(r[10], nullptr));
  EXPECT_EQ(r[11].value["notizen"], "Überweisung angekündigt");
  // The update of the notes named no diagnosis, yet it is kept: on a sent invoice an absent
  // diagnosis is left alone, unlike on a draft.
  EXPECT_EQ(r[11].value["diagnoseText"], "F33.0");
  EXPECT_EQ(r[11].value["rechnungsdatum"], kToday);
  EXPECT_TRUE(
      rejected(r[12], "BusinessRule",
               "Nur Entwürfe können gelöscht werden. Status: versendet. Verwenden Sie stattdessen 'Stornieren'."));
  EXPECT_TRUE(rejected(r[13], "NotFound", not_found("Rechnung", 99)));
  EXPECT_TRUE(rejected(r[14], "NotFound", not_found("Rechnung", 99)));
  // Reading a missing invoice answers with the general "Record" and 0, where updating and deleting
  // name the invoice and its id.
  EXPECT_TRUE(rejected(r[15], "NotFound", not_found("Record", 0)));

  EXPECT_TRUE(resolved(r[18], nullptr));
  EXPECT_TRUE(resolved(r[19], json::array())) << "the draft's positions went with it";
  ASSERT_EQ(r[20].value.size(), 1u);
  std::multiset<std::string> actions;
  for (const auto& row : r[21].value) actions.insert(row["action"]);
  // The audit rows outlive the deleted draft. A multiset keeps duplicates, so a second "CREATE" or
  // a row for the added position under this record would fail the comparison.
  EXPECT_EQ(actions, (std::multiset<std::string>{"CREATE", "DELETE"}));
}

}  // namespace rechnungen_test
