/*
 * Checks the session commands end to end: rows are seeded straight into the store, a batch of
 * commands runs through invoke, and replies are compared by position. The first test takes
 * sessions through creating, listing, changing and deleting and ends with the audit rows. The
 * second asks for the billed state before and after an invoice is cancelled, then reads the store
 * itself. A reply has the index of its call, with the unlock at 0, so an inserted call shifts the
 * checks after it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/invoke.hpp"
#include "support/seed_records2.hpp"

using nlohmann::json;
using velmoran::test::invoke;
using velmoran::test::InvokeReply;
namespace seed = velmoran::test::records2;
using seed::call;

namespace {

// A null `doku` leaves the key out instead of sending null, so an update built without it also
// shows that an absent `dokumentation` clears the stored text.
json sitzung(int termin_id, int therapie_id, const std::string& code, const json& doku = nullptr) {
  json s = {{"terminId", termin_id}, {"therapieId", therapie_id}, {"goaCode", code}};
  if (!doku.is_null()) s["dokumentation"] = doku;
  return s;
}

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

// The id is 0 whatever id was asked for: reading or updating session 99 gives this text, while
// deleting it answers with entity Sitzung and id 99.
const std::string kRecordNotFound = R"({"details":{"entity":"Record","id":0},"type":"NotFound"})";

}  // namespace

TEST(Sitzungen, RecordListUpdateAndDelete) {
  seed::World w;
  {
    // The block ends before invoke runs on the same home, so the seeding connection is gone by
    // then. The world already holds therapy 1 of patient 1; these rows add patient 2 and therapy
    // 2.
    auto conn = seed::open(w.home);
    seed::patient(conn, "Max Beispiel");
    seed::therapie(conn, 2);
  }
  const auto doku = json("Erstgespräch");
  const std::vector<std::string> calls = {
      seed::kUnlock,
      call("get_sitzung_stats"),
      call("create_termin", {{"termin", {{"datum", "2024-03-04"}, {"uhrzeit", "10:00"}}}}),
      call("create_termin", {{"termin", {{"datum", "2024-03-04"}, {"uhrzeit", "15:00"}}}}),
      call("create_termin", {{"termin", {{"datum", "2024-03-11"}, {"uhrzeit", "09:00"}}}}),
      call("create_sitzung", {{"sitzung", sitzung(1, 1, "870", doku)}}),  // 5
      call("create_sitzung", {{"sitzung", sitzung(2, 1, "870")}}),
      call("create_sitzung", {{"sitzung", sitzung(3, 2, "871")}}),
      call("create_sitzung", {{"sitzung", sitzung(3, 1, "870")}}),  // a second session on appointment 3
      call("create_sitzung", {{"sitzung", sitzung(99, 1, "870")}}),
      call("create_sitzung", {{"sitzung", sitzung(1, 99, "870")}}),  // 10
      call("get_sitzungen"),
      call("get_sitzung", {{"id", 1}}),
      call("get_sitzung", {{"id", 99}}),
      call("get_sitzungen_by_therapie", {{"therapieId", 2}}),
      call("get_sitzungen_by_therapie", {{"therapieId", 99}}),  // 15
      call("get_sitzungen_by_typ", {{"typ", "870"}}),
      call("get_sitzungen_by_typ", {{"typ", " 870"}}),
      call("get_sitzungen_by_typ", {{"typ", "87"}}),
      call("get_sitzung_stats"),
      call("update_sitzung", {{"id", 1}, {"sitzung", sitzung(1, 1, "870", doku)}}),  // 20: unchanged
      call("update_sitzung", {{"id", 1}, {"sitzung", sitzung(2, 2, "870", doku)}}),  // only the links
      call("update_sitzung", {{"id", 1}, {"sitzung", sitzung(1, 1, "870")}}),        // documentation cleared
      call("update_sitzung", {{"id", 1}, {"sitzung", sitzung(1, 1, "871")}}),
      call("update_sitzung", {{"id", 99}, {"sitzung", sitzung(1, 1, "870")}}),
      call("update_sitzung", {{"id", 1}, {"sitzung", sitzung(99, 1, "870")}}),  // 25
      call("get_sitzung", {{"id", 1}}),
      call("delete_sitzung", {{"id", 99}}),
      call("delete_sitzung", {{"id", 3}}),
      call("get_termin", {{"id", 3}}),
      call("get_sitzung", {{"id", 4}}),  // 30
      call("delete_sitzung", {{"id", 4}}),
      call("get_termin", {{"id", 3}}),
      call("get_audit_logs_by_table", {{"tableName", "sitzungen"}}),
      call("get_audit_logs_by_table", {{"tableName", "termine"}}),
  };
  const auto r = invoke(w.home, calls);
  ASSERT_EQ(r.size(), calls.size());
  EXPECT_EQ(r[1].text, R"({"byType":[]})");
  // A create answers with the bare new id: calls 5 to 8 give 1 to 4, hence i - 4.
  for (int i = 5; i <= 8; ++i) EXPECT_EQ(r[i].text, std::to_string(i - 4)) << i;
  // Appointment 99 and therapy 99 do not exist, and the list of four sessions checked next shows
  // that neither call stored a row.
  for (int i : {9, 10}) EXPECT_EQ(r[i].value["type"], "ConstraintViolation") << r[i].text;

  const auto listed = ids_of(r[11]);
  ASSERT_EQ(listed.size(), 4u);
  // Sessions 3 and 4 share appointment 3, so their order is left open and only the older two are
  // compared: 15:00 comes ahead of 10:00 on the same day. The size check above keeps begin() + 2
  // in range.
  EXPECT_EQ(std::vector(listed.begin() + 2, listed.end()), (std::vector<std::int64_t>{2, 1})) << "newest first";
  EXPECT_EQ(r[12].text, R"({"id":1,"terminId":1,"therapieId":1,"patientId":1,"patientName":"Erika Muster",)"
                        R"("datum":"2024-03-04","uhrzeit":"10:00","goaCode":"870","dokumentation":"Erstgespräch",)"
                        R"("istAbgerechnet":false})");
  EXPECT_EQ(r[13].text, kRecordNotFound);
  EXPECT_EQ(ids_of(r[14]), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(r[14].value[0]["patientName"], "Max Beispiel");
  EXPECT_TRUE(ids_of(r[15]).empty());
  // Sessions 1, 2 and 4 carry 870. The code must match whole: a leading blank or the prefix 87
  // finds nothing, which is an empty list and not an error.
  EXPECT_EQ(ids_of(r[16]).size(), 3u);
  EXPECT_TRUE(ids_of(r[17]).empty());
  EXPECT_TRUE(ids_of(r[18]).empty());
  ASSERT_TRUE(r[19].value["byType"].is_array()) << r[19].text;
  EXPECT_EQ(sorted_dumps(r[19].value["byType"]),
            (std::vector<std::string>{R"({"count":1,"goa_code":"871"})", R"({"count":3,"goa_code":"870"})"}));

  for (int i = 20; i <= 23; ++i) EXPECT_EQ(r[i].text, "null") << i;
  EXPECT_EQ(r[24].text, kRecordNotFound);
  EXPECT_EQ(r[25].value["type"], "ConstraintViolation") << r[25].text;
  // Session 1 stands as call 23 left it: code 871, no documentation, appointment 1. The refused
  // move to appointment 99 in call 25 changed none of these.
  EXPECT_EQ(r[26].value["goaCode"], "871");
  EXPECT_TRUE(r[26].value["dokumentation"].is_null());
  EXPECT_EQ(r[26].value["terminId"], 1);

  EXPECT_EQ(r[27].text, R"({"details":{"entity":"Sitzung","id":99},"type":"NotFound"})");
  EXPECT_EQ(r[28].text, "null");
  EXPECT_TRUE(r[29].ok) << "the appointment stays while another session is on it: " << r[29].text;
  EXPECT_TRUE(r[30].ok) << "the other session stays: " << r[30].text;
  EXPECT_EQ(r[31].text, "null");
  EXPECT_EQ(r[32].text, kRecordNotFound) << "the last session takes its appointment along";

  std::vector<std::string> audit;
  for (const auto& a : r[33].value) {
    json row = {a["action"], a["recordId"], a["fieldName"], a["oldValue"], a["newValue"]};
    audit.push_back(row.dump());
  }
  std::sort(audit.begin(), audit.end());
  // Four creations, two deletions and one row per changed text field. Call 20 changes nothing and
  // call 21 only the links, so neither leaves a row, and the refused calls leave none either. Call
  // 22 also moves the links back, but only its documentation shows.
  EXPECT_EQ(audit, (std::vector<std::string>{
                       R"(["CREATE",1,null,null,null])", R"(["CREATE",2,null,null,null])",
                       R"(["CREATE",3,null,null,null])", R"(["CREATE",4,null,null,null])",
                       R"(["DELETE",3,null,null,null])", R"(["DELETE",4,null,null,null])",
                       R"(["UPDATE",1,"dokumentation","Erstgespräch",null])", R"(["UPDATE",1,"goa_code","870","871"])",
                   }));
  // The three create_termin calls leave no row here; only the removal of appointment 3 along with
  // its last session does.
  ASSERT_EQ(r[34].value.size(), 1u) << r[34].text;
  EXPECT_EQ(r[34].value[0]["action"], "DELETE");
  EXPECT_EQ(r[34].value[0]["recordId"], 3);
}

TEST(Sitzungen, BilledFlagFollowsTheInvoiceStatus) {
  seed::World w;
  {
    auto conn = seed::open(w.home);
    seed::termin(conn, "2024-03-04", "10:00");
    seed::termin(conn, "2024-03-05", "10:00");
    seed::sitzung(conn, 1, 1, "870");
    seed::sitzung(conn, 2, 1, "870");
    seed::position(conn, seed::rechnung(conn, 1, "ENTWURF-1", "entwurf"), 1, "Sitzung 04.03.", 100.55);
    seed::position(conn, seed::rechnung(conn, 1, "2024-0001", "versendet"), 2, "Sitzung 05.03.", 92.5);
  }
  const auto before = invoke(w.home, {seed::kUnlock, call("get_sitzung", {{"id", 1}}),
                                      call("get_sitzung_rechnung_info", {{"sitzungId", 1}}),
                                      call("get_sitzung_rechnung_info", {{"sitzungId", 99}}),
                                      call("get_sitzungen_by_therapie", {{"therapieId", 1}})});
  ASSERT_EQ(before.size(), 5u);
  EXPECT_EQ(before[1].value["istAbgerechnet"], true) << before[1].text;
  EXPECT_EQ(before[2].text, R"({"rechnungId":1,"rechnungsnummer":"ENTWURF-1","status":"entwurf","positionId":1})");
  EXPECT_EQ(before[3].text, "null");
  for (const auto& s : before[4].value) EXPECT_EQ(s["istAbgerechnet"], true) << s.dump();

  // Only the status changes, while the position still points to session 1. The flag therefore has
  // to depend on the invoice's status, not on the mere presence of a position.
  ASSERT_TRUE(seed::open(w.home).exec("UPDATE rechnungen SET status = 'storniert' WHERE id = 1"));
  const auto after = invoke(w.home, {seed::kUnlock, call("get_sitzung", {{"id", 1}}),
                                     call("get_sitzung_rechnung_info", {{"sitzungId", 1}}),
                                     call("delete_sitzung", {{"id", 2}}), call("get_sitzungen")});
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[1].value["istAbgerechnet"], false) << after[1].text;
  EXPECT_EQ(after[2].text, "null");
  EXPECT_EQ(after[3].text, "null") << "a session on a sent invoice is deleted all the same";
  EXPECT_EQ(ids_of(after[4]), (std::vector<std::int64_t>{1}));

  auto conn = seed::open(w.home);
  EXPECT_EQ(seed::value(conn, "SELECT status FROM rechnungen WHERE id = 2"), "versendet");
  // coalesce is needed because || with NULL yields NULL in SQL, which would hide the text and the
  // amount. The position outlives its session, and only the link is emptied.
  EXPECT_EQ(seed::value(conn, "SELECT coalesce(sitzung_id, 'NULL') || ' ' || beschreibung || ' ' || betrag "
                              "FROM rechnungs_positionen WHERE id = 2"),
            "NULL Sitzung 05.03. 92.5");
  // Session 2 was the only one on appointment 2, so the appointment went with it.
  EXPECT_EQ(seed::count(conn, "SELECT COUNT(*) FROM termine WHERE id = 2"), 0);
}
