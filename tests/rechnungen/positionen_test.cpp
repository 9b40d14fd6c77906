// Invoice positions with their two rules, the unbilled sessions and the base fee
// of a session, through the command harness.
#include <gtest/gtest.h>

#include "helpers/fixed_now.hpp"
#include "helpers/practice.hpp"
#include "records/money.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace positionen_test {

using nlohmann::json;
using velmoran::test::invoke;
using velmoran::test::TempHome;
using namespace velmoran::test::practice;

namespace {

// A line of 870 (43.72 € simple) at 2.3 unless `extra` says otherwise, its amount
// single fee × factor as the page prices it unless given.
json pos(std::int64_t rechnung_id, json extra = json::object()) {
  // The id passed in overwrites one in `extra`. The other fields are filled only when the key is
  // missing, so a test can send an explicit null, such as `steigerungsfaktor` null, and it stays
  // null.
  extra["rechnungId"] = rechnung_id;
  if (!extra.contains("beschreibung")) extra["beschreibung"] = "870 - Einzelbehandlung";
  if (!extra.contains("einzelbetrag")) extra["einzelbetrag"] = 43.72;
  if (!extra.contains("steigerungsfaktor")) extra["steigerungsfaktor"] = 2.3;
  // This comes after the defaults because it reads both the fee and the factor. The number check
  // keeps a null factor away from `get<double>()`, which would throw in the test before the
  // command is ever called.
  if (!extra.contains("betrag") && extra["steigerungsfaktor"].is_number())
    extra["betrag"] = velmoran::records::from_cents(*velmoran::records::line_amount_cents(
        extra["einzelbetrag"].get<double>(), extra["steigerungsfaktor"].get<double>()));
  // Reached only with a factor that is no number. The request then still carries an amount, so the
  // factor is its one fault and the refusal can only be about that.
  if (!extra.contains("betrag")) extra["betrag"] = 100.55;
  return extra;
}

std::string create(json p) { return call("create_rechnungs_position", {{"position", std::move(p)}}); }
std::string update(std::int64_t id, json p) {
  // An update sends the whole position again, not just the changed fields, so the tests build it
  // with `pos` as for a new one.
  return call("update_rechnungs_position", {{"id", id}, {"position", std::move(p)}});
}
// The call returns no id to the test code at this point. The tests count on invoices being
// numbered 1, 2, 3 in the order they are created in a fresh home.
std::string draft(std::int64_t patient_id, const std::string& datum = "2024-06-01") {
  return call("create_rechnung", {{"rechnung", {{"patientId", patient_id}, {"rechnungsdatum", datum}}}});
}

const std::string kReasonRule = "Bei Steigerungsfaktor > 2,3 ist eine Begründung erforderlich";

// Keeps the order of the reply, so comparing the result with a list also checks how the command
// sorts.
std::vector<std::int64_t> ids(const json& list) {
  std::vector<std::int64_t> out;
  for (const auto& e : list) out.push_back(e["id"]);
  return out;
}

}  // namespace

// All lines go on one draft, each with a valid session of its own. That keeps the rule of one
// active invoice per session out of the way, and a refusal can only come from the factor or the
// reason.
TEST(Positionen, ReasonRuleForRaisedMultipliers) {
  TempHome home;
  std::vector<SeedSitzung> sitzungen;
  // One session for each case below, on 1 to 10 May; days under 10 need the leading zero. A
  // further case needs a further session, or its line would name a session that does not exist.
  for (int day = 1; day <= 10; ++day)
    sitzungen.push_back({1, "2024-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day), "10:00"});
  seed_practice(home, {"Anna Beispiel"}, sitzungen);
  struct Case {
    const char* name;
    json fields;
    std::string refusal;  // empty: accepted
  };
  // The range refusal is a "Validation" error, the missing reason a "BusinessRule" error. The loop
  // below tells them apart by comparing a case's refusal with this text.
  const std::string factor = "Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen";
  // The cases sit on the limits: 2.3 is still free of the rule, 2.31 is not, and 3.5 is the
  // highest factor allowed. A reason of blanks counts as none, Unicode spaces included, and a
  // reason id does not stand in for the text.
  const std::vector<Case> cases = {
      {"2.31 without a reason", {{"steigerungsfaktor", 2.31}}, kReasonRule},
      {"2.31 with an empty reason", {{"steigerungsfaktor", 2.31}, {"begruendungText", ""}}, kReasonRule},
      {"2.31 with blanks and line breaks",
       {{"steigerungsfaktor", 2.31}, {"begruendungText", " \n\t\r\n "}},
       kReasonRule},
      {"2.31 with a no-break space", {{"steigerungsfaktor", 2.31}, {"begruendungText", "\u00A0\u2003"}}, kReasonRule},
      {"2.31 with a reason id only", {{"steigerungsfaktor", 2.31}, {"begruendungId", 1}}, kReasonRule},
      {"exactly 2.3 without a reason", {{"steigerungsfaktor", 2.3}}, ""},
      {"1.8 without a reason", {{"steigerungsfaktor", 1.8}}, ""},
      {"no multiplier", {{"steigerungsfaktor", nullptr}}, factor},
      {"3.5 with a reason in blanks", {{"steigerungsfaktor", 3.5}, {"begruendungText", "  Krise  "}}, ""},
      {"2.31 with a reason", {{"steigerungsfaktor", 2.31}, {"begruendungText", "Komplexe Symptomatik"}}, ""},
  };
  // Two calls come before the cases, so the reply to case `i` is `r[2 + i]`.
  std::vector<std::string> calls = {unlock(), draft(1)};
  // Each case bills a session of its own.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A copy, because the cases are const and the session differs per case: case 0 bills session
    // 1.
    json fields = cases[i].fields;
    fields["sitzungId"] = i + 1;
    calls.push_back(create(pos(1, fields)));
  }
  calls.push_back(call("get_rechnungs_positionen", {{"rechnungId", 1}}));
  const auto r = invoke(home, calls);
  ASSERT_EQ(r.size(), calls.size());
  // Goes up only for accepted cases, since a refused line takes no id. The factors 2.3, 1.8, 3.5
  // and the last 2.31 become positions 1 to 4.
  std::int64_t next_id = 1;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& reply = r[2 + i];
    if (cases[i].refusal.empty())
      EXPECT_TRUE(resolved(reply, next_id++)) << cases[i].name;
    else
      EXPECT_TRUE(rejected(reply, cases[i].refusal == factor ? "Validation" : "BusinessRule", cases[i].refusal))
          << cases[i].name;
  }
  const auto& stored = r.back().value;
  // Four accepted lines, so the six refused ones left nothing behind. The indexes below follow the
  // order in which the lines were accepted.
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[2]["begruendungText"], "  Krise  ") << "stored untrimmed";
  EXPECT_EQ(stored[0]["steigerungsfaktor"], 2.3);
  // 750 × 5.82873 ct is 43.715475 €, times 2.31 is 100.9827 €, so 100.98 €. Multiplying the
  // rounded fee 43.72 € would give 100.99 €, so this pins down that rounding happens once, at the
  // end.
  EXPECT_EQ(stored[3]["betrag"], 100.98) << "750 points at 2.31";
}

TEST(Positionen, SessionOnOneActiveInvoice) {
  TempHome home;
  seed_practice(home, {"Anna Beispiel"},
                {
                    {1, "2024-05-02", "10:00"},
                    {1, "2024-05-09", "10:00"},
                    {1, "2024-05-16", "10:00"},
                    {1, "2024-05-23", "10:00"},
                });
  const std::string taken = "Sitzung 1 ist bereits in einer aktiven Rechnung abgerechnet";
  // All calls share one database and each builds on what the earlier ones left. A call put in
  // between shifts the reply indexes below, and an accepted line also shifts the position ids. The
  // trailing numbers are reply indexes, those after an arrow the new position ids.
  const auto r = invoke(home, {unlock(),
                               draft(1),
                               draft(1),  // 1, 2
                               create(pos(1, {{"sitzungId", 1},
                                              {"einzelbetrag", 43.7154846},
                                              {"steigerungsfaktor", 2.3},
                                              {"betrag", 100.5456}})),  // 3 -> 1
                               create(pos(1, {{"sitzungId", 1}})),
                               create(pos(2, {{"sitzungId", 1}})),                              // 4, 5
                               create(pos(2, {{"sitzungId", 1}, {"steigerungsfaktor", 3.0}})),  // 6
                               create(pos(2, {{"sitzungId", 3}})),
                               create(pos(2, {{"sitzungId", 4}})),  // 7, 8 -> 2, 3
                               update(1, pos(1, {{"sitzungId", 1}, {"steigerungsfaktor", 1.8}})),
                               update(2, pos(2, {{"sitzungId", 1}})),                              // 9, 10
                               update(2, pos(2, {{"sitzungId", 2}, {"steigerungsfaktor", 2.5}})),  // 11
                               update(999, pos(1, {{"sitzungId", 2}})),
                               call("delete_rechnungs_position", {{"id", 999}}),  // 12, 13
                               create(pos(99, {{"sitzungId", 2}})),
                               create(pos(1, {{"sitzungId", 77}})),
                               create(pos(1, {{"sitzungId", 2}, {"begruendungId", 77}})),  // 14-16
                               call("get_rechnungs_positionen", {{"rechnungId", 1}}),      // 17
                               call("delete_rechnungs_position", {{"id", 1}}),
                               create(pos(2, {{"sitzungId", 1}})),                       // 18, 19
                               call("get_rechnungs_positionen", {{"rechnungId", 2}})});  // 20
  EXPECT_TRUE(resolved(r[3], 1));
  EXPECT_TRUE(rejected(r[4], "BusinessRule", taken)) << "the same draft counts too";
  EXPECT_TRUE(rejected(r[5], "BusinessRule", taken));
  // This line breaks both rules, as session 1 is taken and 3.0 has no reason. The text shows which
  // one is reported.
  EXPECT_TRUE(rejected(r[6], "BusinessRule", taken)) << "the session rule is tested first";
  EXPECT_TRUE(resolved(r[7], 2)) << "other sessions go on";
  EXPECT_TRUE(resolved(r[8], 3));
  // The check must leave out the position being updated; otherwise no line could be changed
  // without giving up its session.
  EXPECT_TRUE(resolved(r[9], nullptr)) << "a position keeps its own session";
  EXPECT_TRUE(rejected(r[10], "BusinessRule", taken));
  // Session 2 is still free, so here only the factor 2.5 without a reason stands in the way.
  EXPECT_TRUE(rejected(r[11], "BusinessRule", kReasonRule));
  // Updating or deleting an id that does not exist, here 999, succeeds with null and is no error.
  EXPECT_TRUE(resolved(r[12], nullptr));
  EXPECT_TRUE(resolved(r[13], nullptr));
  // An unknown invoice (99) and an unknown reason (77) are refused by the database's foreign keys,
  // while the unknown session in reply 15 gets a NotFound that names it.
  for (int i : {14, 16}) EXPECT_TRUE(rejected(r[i], "ConstraintViolation", "FOREIGN KEY constraint failed")) << i;
  EXPECT_TRUE(rejected(r[15], "NotFound", not_found("Sitzung", 77)));
  ASSERT_EQ(r[17].value.size(), 1u);
  // The update to 1.8 took effect: 43.715475 € × 1.8 is 78.6879 €, so 78.69 €, where the rounded
  // fee would give 78.70 €.
  EXPECT_EQ(r[17].value[0]["betrag"], 78.69);
  EXPECT_TRUE(resolved(r[18], nullptr));
  EXPECT_TRUE(resolved(r[19], 4)) << "deleting the position frees its session";
  // Positions 2 and 3 still bill sessions 3 and 4, and the refused updates of position 2 removed
  // nothing.
  EXPECT_EQ(ids(r[20].value), (std::vector<std::int64_t>{2, 3, 4}));
}

// Stored as sent, the amounts in whole cents.
TEST(Positionen, StoredAsSentInCents) {
  TempHome home;
  seed_practice(home, {"Anna Beispiel"}, {{1, "2024-05-02", "10:00"}});
  // The factor 3.5 needs the reason text. Both amounts carry more decimals than cents: 43.7154846
  // must come back as 43.72 and 153.0000000001 as 153.0.
  const json sent = {{"rechnungId", 1},
                     {"sitzungId", 1},
                     {"beschreibung", "GOÄ 870 (3,5-fach)"},
                     {"einzelbetrag", 43.7154846},
                     {"steigerungsfaktor", 3.5},
                     {"betrag", 153.0000000001},
                     {"begruendungText", "Krise"},
                     {"begruendungId", 4}};
  const auto r = invoke(home, {unlock(), draft(1), create(sent), call("get_rechnungs_positionen", {{"rechnungId", 1}}),
                               call("calculate_rechnung_total", {{"rechnungId", 1}})});
  ASSERT_EQ(r[3].value.size(), 1u);
  json want = sent;
  want["id"] = 1;
  want["einzelbetrag"] = 43.72;
  want["betrag"] = 153.0;
  // Compares the whole object, so a lost, altered or additional field fails too. The conversion to
  // `json` makes the order of the keys irrelevant.
  EXPECT_EQ(json(r[3].value[0]), want);
  EXPECT_EQ(r[4].value.get<double>(), 153.0);
}

TEST(Positionen, UnbilledSessions) {
  TempHome home;
  // Date and time take the same offset, so the hour before a run just after midnight falls on the
  // previous day. An hour back is enough for session 4 to be over if it lasts 50 minutes, like the
  // one in the next test.
  seed_practice(home, {"Anna Beispiel", "Bruno Muster"},
                {
                    {1, "2024-05-02", "10:00"},                 // 1
                    {1, "2024-05-09", "10:00"},                 // 2
                    {2, "2024-05-09", "08:30"},                 // 3: same day, earlier
                    {1, local_date(-3600), local_time(-3600)},  // 4: an hour ago
                    {1, local_date(3600), local_time(3600)},    // 5: in an hour
                });
  {
    // 6: a time no date-time reads, as older versions stored it.
    Store store(home);
    // Stored directly in the database. By its day it would stand between sessions 4 and 2, yet
    // none of the lists expected below contains it.
    sitzung(store, termin(store, "2024-05-10", "25:00"), 1, "870");
  }
  const auto unbilled = [](json args = json::object()) { return call("get_unbilled_sitzungen", args); };
  // Follows session 2 through draft, issue, cancellation, a new draft and its deletion. Cancelling
  // creates invoice 2, which is why the second draft is invoice 3 and `pos(3, …)` names it.
  const auto r = invoke(
      home, {unlock(), unbilled(), unbilled({{"patientId", 2}}), unbilled({{"patientId", nullptr}}),
             draft(1, local_date()), create(pos(1, {{"sitzungId", 2}})), unbilled(),                          // 4-6
             call("send_rechnung", {{"id", 1}}), unbilled({{"patientId", 1}}),                                // 7, 8
             call("change_rechnung_status", {{"id", 1}, {"newStatus", "storniert"}}), unbilled(),             // 9, 10
             draft(1), create(pos(3, {{"sitzungId", 2}})), unbilled(), call("delete_rechnung", {{"id", 3}}),  // 11-14
             unbilled()});
  // Sorted by day and then by start: on 9 May session 2 at 10:00 comes before session 3 at 08:30.
  // Session 5 lies ahead and is missing.
  EXPECT_EQ(ids(r[1].value), (std::vector<std::int64_t>{4, 2, 3, 1})) << "past sessions only, newest first";
  // Compared as text, which also fixes the order of the fields and that an empty `dokumentation`
  // is sent as null.
  EXPECT_EQ(r[1].value[2].dump(), R"({"id":3,"terminId":3,"therapieId":2,"patientId":2,"patientName":"Bruno Muster",)"
                                  R"("datum":"2024-05-09","uhrzeit":"08:30","goaCode":"870","dokumentation":null,)"
                                  R"("istAbgerechnet":false})");
  EXPECT_EQ(ids(r[2].value), (std::vector<std::int64_t>{3}));
  // A null patient means no filter, the same as leaving the argument out.
  EXPECT_EQ(ids(r[3].value), ids(r[1].value));
  EXPECT_EQ(ids(r[6].value), (std::vector<std::int64_t>{4, 3, 1})) << "a draft bills its sessions";
  // Issuing keeps session 2 billed, and the filter for patient 1 drops session 3.
  EXPECT_EQ(ids(r[8].value), (std::vector<std::int64_t>{4, 1}));
  EXPECT_TRUE(resolved(r[9], 2));
  EXPECT_EQ(ids(r[10].value), (std::vector<std::int64_t>{4, 2, 3, 1})) << "cancelled invoices bill nothing";
  EXPECT_TRUE(resolved(r[12], 3)) << "the session may go on a new invoice";
  EXPECT_EQ(ids(r[13].value), (std::vector<std::int64_t>{4, 3, 1}));
  EXPECT_EQ(ids(r[15].value), (std::vector<std::int64_t>{4, 2, 3, 1})) << "deleting the draft frees it again";
}

// By the program's clock a session is billable once its appointment has ended
// (start plus duration), not its day nor its start: at 09:00 and while it runs,
// one from 18:00 to 18:50 of the same day is neither listed, nor put on an
// invoice, nor issued; from 18:50 on it is.
TEST(Positionen, ASessionIsBillableOnceItHasEnded) {
  TempHome home;
  // The 08:00 session is over at every time used below. It shows that the list works while the
  // 18:00 one is held back.
  seed_practice(home, {"Anna Beispiel"}, {{1, "2026-11-20", "08:00"}, {1, "2026-11-20", "18:00"}});
  const std::string running =
      "Die Sitzung vom 20.11.2026 um 18:00 Uhr ist erst um 18:50 Uhr zu Ende und kann erst dann abgerechnet werden.";
  // Issuing wraps the same refusal in a text that names the line by its number and description.
  const std::string not_issued =
      "Die Rechnung kann so nicht ausgestellt werden. Position 1 „GOÄ 870: "
      "Verhaltenstherapie“: " +
      running;
  const std::string unbilled = call("get_unbilled_sitzungen");
  const std::string line = create(pos(1, {{"sitzungId", 2}, {"beschreibung", "GOÄ 870: Verhaltenstherapie"}}));
  const std::string send = call("send_rechnung", {{"id", 1}});
  // Each run at its time: the calls after the unlock and their expected replies
  // (a list of session ids, a value, or a refusal).
  struct Run {
    const char* now;
    std::vector<std::string> calls;
    std::vector<json> expected;
  };
  const auto refused = [](const std::string& text) { return json{{"refused", text}}; };
  // The runs share one home: the draft of the first is used by all later ones. 18:00 plus 50
  // minutes makes 18:50:00 the first second at which the line is accepted, 18:49:59 the last at
  // which it is refused. Refused attempts store nothing, so the accepted line gets id 1.
  const std::vector<Run> runs = {
      {"2026-11-20T09:00:00", {unbilled, draft(1, "2026-11-20"), line}, {json::array({1}), 1, refused(running)}},
      {"2026-11-20T18:10:00", {unbilled, line}, {json::array({1}), refused(running)}},
      {"2026-11-20T18:49:59", {unbilled, line}, {json::array({1}), refused(running)}},
      {"2026-11-20T18:50:00", {unbilled, line}, {json::array({2, 1}), 1}},
      // the line on the draft now, the clock set back: not issued before 18:50
      {"2026-11-20T18:49:59", {send}, {refused(not_issued)}},
      {"2026-11-20T18:50:00", {send}, {"2026-0001"}},
  };
  for (const auto& run : runs) {
    const auto now = velmoran::test::fixed_now(run.now);
    // Each run is a harness call of its own and has to unlock again.
    std::vector<std::string> calls = {unlock()};
    calls.insert(calls.end(), run.calls.begin(), run.calls.end());
    const auto r = invoke(home, calls);
    ASSERT_EQ(r.size(), calls.size()) << run.now;
    for (std::size_t i = 0; i < run.expected.size(); ++i) {
      // Reply 0 belongs to the unlock, so expectation `i` goes with reply `i + 1`.
      const auto& reply = r[i + 1];
      const auto& want = run.expected[i];
      // The JSON type picks the check: an object is a refusal, an array a list of session ids,
      // anything else the plain value returned.
      if (want.is_object()) {
        EXPECT_TRUE(rejected(reply, "BusinessRule", want["refused"])) << run.now << " " << run.calls[i];
      } else if (want.is_array()) {
        ASSERT_TRUE(reply.ok) << reply.text;
        EXPECT_EQ(json(ids(reply.value)), want) << run.now;
      } else {
        EXPECT_TRUE(resolved(reply, want)) << run.now << " " << run.calls[i];
      }
    }
  }
}

TEST(Positionen, SessionFeeFromTheTariffOfItsDate) {
  TempHome home;
  seed_practice(home, {"Anna Beispiel"},
                {
                    {1, "2024-05-02", "10:00"},         // 1: 870
                    {1, "2024-05-10", "10:00", "999"},  // 2: a code without default tariff
                });
  const auto fee = [](std::int64_t id) { return call("calculate_sitzung_betrag", {{"sitzungId", id}}); };
  // `bis` is JSON so that null can be passed for a tariff without an end.
  const auto tarif = [](int punkte, const char* ab, json bis) {
    return call(
        "create_goa_tarif",
        {{"tarif",
          {{"code", "999"}, {"beschreibung", "Test"}, {"punktzahl", punkte}, {"gueltigAb", ab}, {"gueltigBis", bis}}}});
  };
  // Session 2 is priced again after each new tariff, always for its own day, 10 May 2024, so the
  // replies show which tariff wins at each step.
  const auto r = invoke(home, {unlock(), fee(1), fee(2), fee(77), tarif(100, "2024-01-01", "2024-05-10"),
                               fee(2),                                       // 4, 5: the last valid day
                               tarif(200, "2024-05-11", nullptr), fee(2),    // 6, 7: starts later
                               tarif(300, "2024-05-01", nullptr), fee(2)});  // 8, 9: later start wins
  // Points × 5.82873 ct, rounded once to whole cents.
  EXPECT_TRUE(resolved(r[1], 43.72));
  EXPECT_TRUE(
      rejected(r[2], "Internal", "Kein GOÄ-Tarif gefunden für Code '999' am 2024-05-10: Query returned no rows"));
  // An unknown session is reported as such, before any tariff comes into play.
  EXPECT_TRUE(rejected(r[3], "Internal", "Sitzung 77 nicht gefunden: Query returned no rows"));
  // 100 × 5.82873 ct is 582.873 ct, so 5.83 €. The tariff ends on the day of the session, which
  // means `gueltigBis` is inclusive.
  EXPECT_TRUE(resolved(r[5], 5.83));
  // The tariff of 200 points starts on 11 May, one day too late, so the fee stays as it was.
  EXPECT_TRUE(resolved(r[7], 5.83));
  // The tariffs of 100 and 300 points both cover 10 May. The one from 1 May wins over the one from
  // 1 January: 300 × 5.82873 ct is 1748.619 ct, so 17.49 €.
  EXPECT_TRUE(resolved(r[9], 17.49));
}

}  // namespace positionen_test
