// Therapies through the command harness against a real encrypted database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers/store.hpp"

using namespace velmoran::test;
using nlohmann::json;
using ::testing::ElementsAre;

namespace {

json therapie(std::int64_t patient_id, const std::string& status = "laufend") {
  return {{"patientId", patient_id}, {"startDatum", "2024-01-10"}, {"endDatum", "2024-12-31"},       {"status", status},
          {"geplanteSitzungen", 2},  {"diagnoseIcd10", "F32.1"},   {"notizen", "Verhaltenstherapie"}};
}

}  // namespace

TEST(Therapien, RefusedWritesStoreNothing) {
  TempHome home;
  // The delimiter j is needed because the text itself contains a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  const std::string check_status =
      R"j({"details":"CHECK constraint failed: status IN ('laufend', 'beendet')","type":"Sql"})j";
  // Create and update are tried with the same two errors. `Laufend` differs from the permitted
  // word only in case, so the constraint compares exactly.
  const std::vector<Refusal> cases = {
      {"create, wrong status word", call("create_therapie", {{"therapie", therapie(1, "aktiv")}}), check_status},
      {"create, unknown patient", call("create_therapie", {{"therapie", therapie(77)}}), kForeignKeyFailed},
      {"update, wrong status word", call("update_therapie", {{"id", 1}, {"therapie", therapie(1, "Laufend")}}),
       check_status},
      {"update, unknown patient", call("update_therapie", {{"id", 1}, {"therapie", therapie(77)}}), kForeignKeyFailed},
      {"update, unknown therapy", call("update_therapie", {{"id", 55}, {"therapie", therapie(1)}}), kRecordNotFound},
      {"read, unknown therapy", call("get_therapie", {{"id", 55}}), kRecordNotFound},
  };
  auto r = run_refusals(home, {create_patient("Sven Stein")}, cases, {call("get_therapie", {{"id", 1}})});
  EXPECT_EQ(r.back().value["status"], "laufend");
  // Therapy 1 was opened along with the patient and has no diagnosis. A refused update that got
  // through would have written F32.1; the status alone could not show it, as the payload for
  // patient 77 also says laufend.
  EXPECT_TRUE(r.back().value["diagnoseIcd10"].is_null());
  Store store(home);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM therapien"), 1);
  // The patient and the therapy both have id 1, so another record_id would come from a refused
  // create.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM audit_logs WHERE action = 'UPDATE' OR record_id != 1"), 0);
}

TEST(Therapien, CreateReadUpdateWithFieldAudits) {
  TempHome home;
  json cleared = therapie(1, "beendet");
  // One field is dropped and the next set to null; both must end up cleared in the store.
  cleared.erase("endDatum");
  cleared["diagnoseIcd10"] = nullptr;
  // Copied from `cleared` so that this update differs from the one before in just the three fields
  // that leave no audit row: planned sessions, notes and patient.
  json untracked = cleared;
  untracked["geplanteSitzungen"] = 30;
  untracked["notizen"] = "andere Notiz";
  untracked["patientId"] = 2;
  auto r = run_unlocked(
      home,
      {create_patient("Tina Tal"), create_patient("Udo Ufer"), call("create_therapie", {{"therapie", therapie(1)}}),
       call("get_therapie", {{"id", 3}}), call("update_therapie", {{"id", 3}, {"therapie", therapie(1)}}),
       call("update_therapie", {{"id", 3}, {"therapie", cleared}}),
       call("update_therapie", {{"id", 3}, {"therapie", untracked}}), call("get_therapie", {{"id", 3}}),
       call("get_therapien"), call("get_therapien_by_patient", {{"patientId", 99}})});
  // The two patients bring therapies 1 and 2 with them, so this one is 3.
  EXPECT_EQ(r[2].value, 3);
  EXPECT_EQ(r[3].text,
            R"({"id":3,"patientId":1,"patientName":"Tina Tal","startDatum":"2024-01-10","endDatum":"2024-12-31",)"
            R"("status":"laufend","geplanteSitzungen":2,"verwendeteSitzungen":0,"diagnoseIcd10":"F32.1",)"
            R"("notizen":"Verhaltenstherapie"})");
  for (int i : {4, 5, 6}) EXPECT_EQ(r[i].text, "null") << i;
  EXPECT_EQ(r[7].value["patientId"], 2);
  EXPECT_EQ(r[7].value["geplanteSitzungen"], 30);
  EXPECT_TRUE(r[7].value["endDatum"].is_null());
  ASSERT_EQ(r[8].value.size(), 3u);
  EXPECT_EQ(r[8].value[2]["id"], 3);  // started 2024, before the two opened today
  EXPECT_EQ(r[9].text, "[]");
  Store store(home);
  // The update with unchanged values leaves no row, nor does the last one, although the read after
  // it shows its new values. `cleared` writes one row per changed field, in this order.
  EXPECT_THAT(store.lines("SELECT action, record_id, field_name, old_value, new_value FROM audit_logs "
                          "WHERE table_name = 'therapien' ORDER BY id"),
              ElementsAre("CREATE|1|NULL|NULL|NULL", "CREATE|2|NULL|NULL|NULL", "CREATE|3|NULL|NULL|NULL",
                          "UPDATE|3|status|laufend|beendet", "UPDATE|3|diagnose_icd10|F32.1|NULL",
                          "UPDATE|3|end_datum|2024-12-31|NULL"));
}

TEST(Therapien, CountsBeyondThirtyTwoBitsFailTheRead) {
  TempHome home;
  run_unlocked(home, {create_patient("Vera Voll")});
  {
    Store store(home);
    // 5000000000 is above 4294967295, the largest unsigned 32-bit value, but fits SQLite's 64-bit
    // integers. One such row fails the list as a whole, not just the single read.
    store.exec("UPDATE therapien SET geplante_sitzungen = 5000000000");
  }
  auto r = run_unlocked(home, {call("get_therapie", {{"id", 1}}), call("get_therapien")});
  for (const auto& reply : r) {
    EXPECT_EQ(error_of(reply)["type"], "Sql");
    EXPECT_THAT(reply.value["details"].get<std::string>(), ::testing::HasSubstr("5000000000"));
  }
}

// Therapy 1 (patient 1) and therapy 2 (patient 2) share appointment 2 in a group
// session; therapy 1 has two sessions on appointment 1 and one on appointment 3.
// Deleting therapy 1 removes appointments 1 and 3 only, and the summary counts
// exactly those.
TEST(Therapien, DeleteKeepsAppointmentsOfOtherTherapies) {
  TempHome home;
  run_unlocked(home, {create_patient("Willi Wald"), create_patient("Xenia Xeno")});
  {
    Store store(home);
    // The trigger makes the deletion of therapy 2 fail at the therapy row itself, so the checks at
    // the end can show what a failed deletion leaves behind.
    store.exec(
        "INSERT INTO termine (id, datum, uhrzeit) VALUES (1, '2024-02-01', '09:00'), (2, '2024-02-02', '10:00'),"
        " (3, '2024-02-03', '11:00');"
        "INSERT INTO sitzungen (id, termin_id, therapie_id, goa_code) VALUES"
        " (1, 1, 1, '870'), (2, 1, 1, '870'), (3, 2, 1, '870'), (4, 2, 2, '870'), (5, 3, 1, '870');"
        "INSERT INTO terminabsagen (termin_id, abgesagt_von) VALUES (2, 'therapeut');"
        "CREATE TRIGGER keep_second BEFORE DELETE ON therapien WHEN OLD.id = 2"
        " BEGIN SELECT RAISE(ABORT, 'therapie locked'); END;");
  }
  auto r = run_unlocked(home,
                        {call("get_therapie", {{"id", 1}}), call("get_therapie_deletion_summary", {{"id", 1}}),
                         call("get_therapie_deletion_summary", {{"id", 2}}), call("delete_therapie", {{"id", 1}}),
                         call("get_therapie", {{"id", 2}}), call("delete_therapie", {{"id", 2}}),
                         call("delete_therapie", {{"id", 404}}), call("get_therapie_deletion_summary", {{"id", 404}})});
  // Sessions 1, 2, 3 and 5 belong to therapy 1; the two on appointment 1 count singly.
  EXPECT_EQ(r[0].value["verwendeteSitzungen"], 4);
  EXPECT_EQ(r[1].text, R"({"sitzungenCount":4,"termineCount":2})");
  // Its one session sits on appointment 2, which therapy 1 still shares at this point.
  EXPECT_EQ(r[2].text, R"({"sitzungenCount":1,"termineCount":0})");
  EXPECT_EQ(r[3].text, "null");
  EXPECT_EQ(r[4].value["verwendeteSitzungen"], 1);
  EXPECT_EQ(error_of(r[5]).dump(), R"({"details":"therapie locked","type":"Sql"})");
  EXPECT_EQ(r[6].text, "null");
  EXPECT_EQ(r[7].text, R"({"sitzungenCount":0,"termineCount":0})");
  Store store(home);
  // Therapy 2 was alone on appointment 2 by the time its deletion failed, so the appointment and
  // session 4 are still here only because nothing of that deletion was kept.
  EXPECT_THAT(store.lines("SELECT id FROM termine"), ElementsAre("2"));
  EXPECT_THAT(store.lines("SELECT id, termin_id, therapie_id FROM sitzungen"), ElementsAre("4|2|2"));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM terminabsagen WHERE termin_id = 2"), 1);
  // The query names no table, so it also shows that the sessions and appointments removed with
  // therapy 1 get no DELETE rows of their own. Deleting the unknown therapy 404 is no error and is
  // recorded.
  EXPECT_THAT(store.lines("SELECT record_id FROM audit_logs WHERE action = 'DELETE' ORDER BY id"),
              ElementsAre("1", "404"));  // the failed deletion of therapy 2 leaves no row
  const std::string log = log_text(home);
  for (const char* name : {"Willi", "Xenia"}) EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr(name))) << name;
}
