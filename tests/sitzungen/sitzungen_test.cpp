// Treatment sessions through the command harness against a real encrypted database.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers/practice.hpp"

using namespace velmoran::test;
using nlohmann::json;
namespace seed = velmoran::test::practice;

namespace {

// Without documentation the key is left out altogether, not sent as null; an update built this way
// clears the stored text.
json sitzung(int termin_id, int therapie_id, const std::string& code, const json& doku = nullptr) {
  json s = {{"terminId", termin_id}, {"therapieId", therapie_id}, {"goaCode", code}};
  if (!doku.is_null()) s["dokumentation"] = doku;
  return s;
}

// A rejected reply is recorded as a failure but does not stop the test. The page tests wrap a bare
// array as {true, array, ""} to use this check too.
std::vector<std::int64_t> ids_of(const InvokeReply& r) {
  EXPECT_TRUE(r.ok) << r.text;
  std::vector<std::int64_t> ids;
  for (const auto& t : r.value) ids.push_back(t["id"].get<std::int64_t>());
  return ids;
}

// Elements as text, sorted: for results whose order the queries leave open.
std::vector<std::string> sorted_dumps(const json& array) {
  std::vector<std::string> out;
  for (const auto& e : array) out.push_back(e.dump());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(Sitzungen, RecordListUpdateAndDelete) {
  seed::World w;
  const auto doku = json("Erstgespräch");
  // r[i] answers calls[i]; the numbers at the line ends mark the index, and a call put in between
  // shifts every later check. World has already made patient 1 with therapy 1, so Max Beispiel is
  // patient 2 with therapy 2.
  const std::vector<std::string> calls = {
      create_patient("Max Beispiel"),  // with therapy 2
      call("get_sitzungen"),
      call("get_sitzung_stats"),
      call("create_termin", {{"termin", {{"datum", "2024-03-04"}, {"uhrzeit", "10:00"}}}}),
      call("create_termin", {{"termin", {{"datum", "2024-03-04"}, {"uhrzeit", "15:00"}}}}),
      call("create_termin", {{"termin", {{"datum", "2024-03-11"}, {"uhrzeit", "09:00"}}}}),  // 5
      call("create_sitzung", {{"sitzung", sitzung(1, 1, "870", doku)}}),
      call("create_sitzung", {{"sitzung", sitzung(2, 1, "870")}}),
      call("create_sitzung", {{"sitzung", sitzung(3, 2, "871")}}),
      call("create_sitzung", {{"sitzung", sitzung(3, 1, "870")}}),   // a second session on appointment 3
      call("create_sitzung", {{"sitzung", sitzung(99, 1, "870")}}),  // 10
      call("create_sitzung", {{"sitzung", sitzung(1, 99, "870")}}),
      call("get_sitzungen"),
      call("get_sitzung", {{"id", 1}}),
      call("get_sitzung", {{"id", 99}}),
      call("get_sitzungen_by_therapie", {{"therapieId", 2}}),  // 15
      call("get_sitzungen_by_therapie", {{"therapieId", 99}}),
      call("get_sitzungen_by_typ", {{"typ", "870"}}),
      call("get_sitzungen_by_typ", {{"typ", " 870"}}),
      call("get_sitzungen_by_typ", {{"typ", "87"}}),
      call("get_sitzung_stats"),                                                     // 20
      call("update_sitzung", {{"id", 1}, {"sitzung", sitzung(1, 1, "870", doku)}}),  // unchanged
      call("update_sitzung", {{"id", 1}, {"sitzung", sitzung(2, 2, "870", doku)}}),  // only the links
      call("update_sitzung", {{"id", 1}, {"sitzung", sitzung(1, 1, "870")}}),        // documentation cleared
      call("update_sitzung", {{"id", 1}, {"sitzung", sitzung(1, 1, "871")}}),
      call("update_sitzung", {{"id", 99}, {"sitzung", sitzung(1, 1, "870")}}),  // 25
      call("update_sitzung", {{"id", 1}, {"sitzung", sitzung(99, 1, "870")}}),
      call("get_sitzung", {{"id", 1}}),
      call("delete_sitzung", {{"id", 99}}),
      call("delete_sitzung", {{"id", 3}}),
      call("get_termin", {{"id", 3}}),  // 30
      call("get_sitzung", {{"id", 4}}),
      call("delete_sitzung", {{"id", 4}}),
      call("get_termin", {{"id", 3}}),
  };
  const auto r = run_unlocked(w.home, calls);
  // Stops the test here if replies are missing, since everything below indexes r by fixed numbers.
  ASSERT_EQ(r.size(), calls.size());
  EXPECT_EQ(r[1].text, "[]");
  EXPECT_EQ(r[2].text, R"({"byType":[]})");
  // Creating answers the new id: call 6 gives "1" and call 9 gives "4".
  for (int i = 6; i <= 9; ++i) EXPECT_EQ(r[i].text, std::to_string(i - 5)) << i;
  // Call 10 names a missing appointment and call 11 a missing therapy.
  for (int i : {10, 11}) EXPECT_EQ(r[i].text, kForeignKeyFailed) << i;

  const auto listed = ids_of(r[12]);
  ASSERT_EQ(listed.size(), 4u);
  // Sessions 3 and 4 share appointment 3, so their order is left open and only the last two places
  // are compared: session 2 at 15:00 comes before session 1 at 10:00 on the same day.
  EXPECT_EQ(std::vector(listed.begin() + 2, listed.end()), (std::vector<std::int64_t>{2, 1})) << "newest first";
  EXPECT_EQ(r[13].text, R"({"id":1,"terminId":1,"therapieId":1,"patientId":1,"patientName":"Erika Muster",)"
                        R"("datum":"2024-03-04","uhrzeit":"10:00","goaCode":"870","dokumentation":"Erstgespräch",)"
                        R"("istAbgerechnet":false})");
  EXPECT_EQ(r[14].text, kRecordNotFound);
  EXPECT_EQ(ids_of(r[15]), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(r[15].value[0]["patientName"], "Max Beispiel");
  // An unknown therapy gives an empty list, not an error.
  EXPECT_TRUE(ids_of(r[16]).empty());
  EXPECT_EQ(ids_of(r[17]).size(), 3u);
  // The code is neither trimmed nor matched by its beginning: " 870" and "87" both find nothing,
  // while "870" finds sessions 1, 2 and 4.
  EXPECT_TRUE(ids_of(r[18]).empty()) << "exact code only";
  EXPECT_TRUE(ids_of(r[19]).empty());
  ASSERT_TRUE(r[20].value["byType"].is_array()) << r[20].text;
  EXPECT_EQ(sorted_dumps(r[20].value["byType"]),
            (std::vector<std::string>{R"({"count":1,"goa_code":"871"})", R"({"count":3,"goa_code":"870"})"}));

  // Each of these updates answers null, whether it changes nothing, only the links, the
  // documentation or the code.
  for (int i = 21; i <= 24; ++i) EXPECT_EQ(r[i].text, "null") << i;
  EXPECT_EQ(r[25].text, kRecordNotFound);
  EXPECT_EQ(r[26].text, kForeignKeyFailed);
  // The update refused at call 26 left no trace: session 1 still has appointment 1 and the code
  // set at call 24.
  EXPECT_EQ(r[27].value["goaCode"], "871");
  EXPECT_TRUE(r[27].value["dokumentation"].is_null());
  EXPECT_EQ(r[27].value["terminId"], 1);

  // Deleting an unknown id is rejected with an object naming the entity and the id, unlike reading
  // or updating one, which gives kRecordNotFound.
  EXPECT_EQ(r[28].text, R"({"details":{"entity":"Sitzung","id":99},"type":"NotFound"})");
  EXPECT_EQ(r[29].text, "null");
  // Sessions 3 and 4 are both on appointment 3. Deleting 3 must leave the appointment for 4;
  // deleting 4 then removes it as well.
  EXPECT_TRUE(r[30].ok) << "the appointment stays while another session is on it: " << r[30].text;
  EXPECT_TRUE(r[31].ok) << "the other session stays: " << r[31].text;
  EXPECT_EQ(r[32].text, "null");
  EXPECT_EQ(r[33].text, kRecordNotFound) << "the last session takes its appointment along";

  Store store(w.home);
  // The query also covers termine, yet expects no CREATE row for the three appointments: making
  // one is not audited here. The unchanged update, the one that moves only the links and the
  // refused calls leave no row either. Removing the last session logs the session first and then
  // its appointment.
  EXPECT_EQ(store.lines("SELECT action, table_name, record_id, field_name, old_value, new_value FROM audit_logs "
                        "WHERE table_name IN ('sitzungen', 'termine') ORDER BY id"),
            (std::vector<std::string>{"CREATE|sitzungen|1|NULL|NULL|NULL", "CREATE|sitzungen|2|NULL|NULL|NULL",
                                      "CREATE|sitzungen|3|NULL|NULL|NULL", "CREATE|sitzungen|4|NULL|NULL|NULL",
                                      "UPDATE|sitzungen|1|dokumentation|Erstgespräch|NULL",
                                      "UPDATE|sitzungen|1|goa_code|870|871", "DELETE|sitzungen|3|NULL|NULL|NULL",
                                      "DELETE|sitzungen|4|NULL|NULL|NULL", "DELETE|termine|3|NULL|NULL|NULL"}));
}

TEST(Sitzungen, BilledFlagFollowsTheInvoiceStatus) {
  seed::World w;
  {
    // The block closes this store before the commands run on the same database.
    Store store(w.home);
    seed::termin(store, "2024-03-04", "10:00");
    seed::termin(store, "2024-03-05", "10:00");
    seed::sitzung(store, 1, 1, "870");
    seed::sitzung(store, 2, 1, "870");
    // The invoice is inserted while the arguments are evaluated, and its new id goes straight into
    // the position. Session 1 thus stands on draft invoice 1 and session 2 on sent invoice 2.
    seed::position(store, seed::rechnung(store, 1, "ENTWURF-1", "entwurf"), 1, "Sitzung 04.03.", "100.55");
    seed::position(store, seed::rechnung(store, 1, "2024-0001", "versendet"), 2, "Sitzung 05.03.", "92.5");
  }
  const auto before =
      run_unlocked(w.home, {call("get_sitzung", {{"id", 1}}), call("get_sitzung_rechnung_info", {{"sitzungId", 1}}),
                            call("get_sitzung_rechnung_info", {{"sitzungId", 99}}),
                            call("get_sitzungen_by_therapie", {{"therapieId", 1}})});
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before[0].value["istAbgerechnet"], true) << "a draft bills: " << before[0].text;
  EXPECT_EQ(before[1].text, R"({"rechnungId":1,"rechnungsnummer":"ENTWURF-1","status":"entwurf","positionId":1})");
  // An unknown session has no invoice information; the reply is null, not an error.
  EXPECT_EQ(before[2].text, "null");
  for (const auto& s : before[3].value) EXPECT_EQ(s["istAbgerechnet"], true) << s.dump();

  // The temporary store closes at the end of this statement. Only the invoice row changes, not the
  // session, so the checks after it show that the flag follows the invoice's status.
  Store(w.home).exec("UPDATE rechnungen SET status = 'storniert' WHERE id = 1");
  const auto after =
      run_unlocked(w.home, {call("get_sitzung", {{"id", 1}}), call("get_sitzung_rechnung_info", {{"sitzungId", 1}}),
                            call("delete_sitzung", {{"id", 2}}), call("get_sitzungen")});
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].value["istAbgerechnet"], false) << after[0].text;
  EXPECT_EQ(after[1].text, "null");
  // Session 2 is on the sent invoice, so its deletion is refused as a business rule, with the text
  // the user reads.
  EXPECT_EQ(after[2].text,
            R"({"details":"Diese Sitzung ist Teil einer ausgestellten Rechnung. Bitte zuerst die Rechnung )"
            R"(stornieren.","type":"BusinessRule"})")
      << "a session on a sent invoice stays";
  EXPECT_EQ(ids_of(after[3]), (std::vector<std::int64_t>{2, 1}));

  Store store(w.home);
  // The refused deletion must leave everything around the session as it was: the invoice's status,
  // the position with its link to session 2, and the appointment.
  EXPECT_EQ(store.lines("SELECT status FROM rechnungen WHERE id = 2"), (std::vector<std::string>{"versendet"}));
  EXPECT_EQ(store.lines("SELECT sitzung_id, beschreibung, betrag FROM rechnungs_positionen WHERE id = 2"),
            (std::vector<std::string>{"2|Sitzung 05.03.|92.5"}));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM termine WHERE id = 2"), 1);
}

// The session screen's pages: the host filters, searches, orders, counts and cuts
// the documentation as the screen shows it.
TEST(Sitzungen, PagesOfTheListWithItsFiltersAndSearch) {
  // Sessions get the ids 1 to 7 in the order of these rows; the expected lists below use those
  // ids.
  TempHome home;
  seed::seed_practice(home, {"Anna Berg", "Otto Zeh", "Ülrike Öz"},
                      {{1, "2024-05-02", "09:00"},
                       {1, "2024-05-10", "09:00"},
                       {2, "2024-04-01", "09:00", "861"},
                       {1, "2024-05-11", "09:00"},
                       {1, "2024-06-01", "09:00"},
                       {3, "2024-05-03", "09:00"},
                       {3, "2024-05-03", "16:00"}});
  // Starts with whitespace and is longer than a page shows, so both the trimming and the cut are
  // tested.
  const std::string long_text = "\n  Plan " + std::string(700, 'x');
  {
    Store store(home);
    store.exec("UPDATE sitzungen SET dokumentation = '   ' WHERE id = 2");  // blank: not documented
    store.exec("UPDATE sitzungen SET dokumentation = 'Verlauf' WHERE id = 3");
    store.exec("UPDATE sitzungen SET dokumentation = '" + long_text + "' WHERE id = 5");
    // Bills session 3, which makes it the only one that "abgerechnet" finds.
    seed::position(store, seed::rechnung(store, 2, "R-1", "versendet"), 3, "Sitzung", "100");
  }
  // A null suche means no search. The ids are expected in exactly this order.
  struct Case {
    const char* abrechnung;
    const char* dokumentation;
    json suche;
    std::vector<std::int64_t> ids;
  };
  // Due is on or before 2024-05-10; newest day first, the later time first within a day.
  const std::vector<Case> cases = {
      {"alle", "alle", nullptr, {5, 4, 2, 7, 6, 1, 3}},
      {"offen", "alle", nullptr, {2, 7, 6, 1}},
      {"abgerechnet", "alle", nullptr, {3}},
      {"alle", "dokumentiert", nullptr, {5, 3}},
      {"alle", "ohne", nullptr, {2, 7, 6, 1}},
      {"alle", "alle", "ZE", {3}},
      {"alle", "alle", "86", {3}},
      {"alle", "alle", "üL", {7, 6}},
      {"alle", "alle", "ÖZ", {7, 6}},
      {"alle", "alle", "ulrike", {7, 6}},     // without its diacritics
      {"alle", "alle", "U\u0308LR", {7, 6}},  // pasted with a separate diaeresis
      {"offen", "ohne", "anna", {2, 1}},
      {"alle", "alle", "xy", {}},
  };
  // The day is passed in, so which sessions are due does not depend on the clock.
  const auto page = [](const char* abrechnung, const char* dokumentation, const json& suche, int offset, int limit,
                       const char* heute = "2024-05-10") {
    return call("get_sitzungen_seite", {{"abrechnung", abrechnung},
                                        {"dokumentation", dokumentation},
                                        {"suche", suche},
                                        {"heute", heute},
                                        {"offset", offset},
                                        {"limit", limit}});
  };
  // The whole list takes index 0, so the reply to case i is r[1 + i].
  std::vector<std::string> calls = {call("get_sitzungen")};
  for (const auto& c : cases) calls.push_back(page(c.abrechnung, c.dokumentation, c.suche, 0, 50));
  calls.push_back(page("alle", "alle", nullptr, 2, 3));
  // This and the next three calls each break one rule: an unknown filter word, a limit of 0, a
  // negative offset and a day that is not a date.
  calls.push_back(page("bezahlt", "alle", nullptr, 0, 50));
  calls.push_back(page("alle", "alle", nullptr, 0, 0));
  calls.push_back(page("alle", "alle", nullptr, -1, 10));
  calls.push_back(page("alle", "alle", nullptr, 0, 10, "morgen"));
  const auto r = run_unlocked(home, calls);
  ASSERT_EQ(r.size(), calls.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& reply = r[1 + i];
    ASSERT_TRUE(reply.ok) << reply.text;
    // gesamt counts all matches, not those on the page; here the limit of 50 holds them all, so
    // both numbers agree.
    EXPECT_EQ(reply.value["gesamt"], cases[i].ids.size()) << i;
    EXPECT_EQ(ids_of({true, reply.value["sitzungen"], ""}), cases[i].ids) << "case " << i;
  }
  // Each session as the whole list has it, but with only the beginning of its documentation.
  auto whole = r[0].value;
  for (auto& s : whole) {
    // Without its leading whitespace the text has 705 characters, and the page keeps 600 of them:
    // "Plan " and 595 times x.
    if (s["id"] == 5) s["dokumentation"] = "Plan " + std::string(600 - 5, 'x');
    // Three blanks are trimmed to an empty string, not turned into null.
    if (s["id"] == 2) s["dokumentation"] = "";
  }
  EXPECT_EQ(sorted_dumps(r[1].value["sitzungen"]), sorted_dumps(whole));

  const auto& paged = r[1 + cases.size()];
  ASSERT_TRUE(paged.ok) << paged.text;
  EXPECT_EQ(paged.value["gesamt"], 7);
  // Offset 2 and limit 3 cut 2, 7, 6 out of 5, 4, 2, 7, 6, 1, 3, while gesamt stays 7.
  EXPECT_EQ(ids_of({true, paged.value["sitzungen"], ""}), (std::vector<std::int64_t>{2, 7, 6}));
  // Skips the whole list, the replies to the cases and the paged one, leaving the four invalid
  // calls.
  for (std::size_t i = cases.size() + 2; i < r.size(); ++i) EXPECT_EQ(r[i].value["type"], "Validation") << calls[i];
}

// Sessions at one day and time, on one appointment or on two, follow each other
// by id, the newest first, across the cut of a page as within it.
TEST(Sitzungen, PagesBreakTiesOfDayAndTimeById) {
  TempHome home;
  seed::seed_practice(home, {"Anna Berg", "Otto Zeh"},
                      {{1, "2024-05-03", "09:00"}, {2, "2024-05-03", "09:00"}, {1, "2024-05-04", "08:00"}});
  {
    Store store(home);
    seed::sitzung(store, 1, 2, "870");  // 4: a second session on the first appointment
  }
  // Here suche is left out entirely, and the page is still answered without a search.
  const auto page = [](int offset, int limit) {
    return call("get_sitzungen_seite", {{"abrechnung", "alle"},
                                        {"dokumentation", "alle"},
                                        {"heute", "2024-05-10"},
                                        {"offset", offset},
                                        {"limit", limit}});
  };
  const auto r = run_unlocked(home, {page(0, 50), page(1, 2), page(3, 5)});
  ASSERT_EQ(r.size(), 3u);
  // Session 3 is a day later and comes first; 4, 2 and 1 tie on day and time. 4 precedes 2
  // although its appointment is the older one, so the session's id decides. Offset 1 with limit 2
  // gives 4, 2, and offset 3 gives the single one left.
  const std::vector<std::vector<std::int64_t>> expected = {{3, 4, 2, 1}, {4, 2}, {1}};
  for (std::size_t i = 0; i < r.size(); ++i) {
    ASSERT_TRUE(r[i].ok) << r[i].text;
    EXPECT_EQ(r[i].value["gesamt"], 4) << i;
    EXPECT_EQ(ids_of({true, r[i].value["sitzungen"], ""}), expected[i]) << i;
  }
}
