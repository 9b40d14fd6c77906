// Letters through the command harness against a real encrypted database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers/store.hpp"

using namespace velmoran::test;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Every field is filled, so a test changes or erases just the one it is about; the patient id and
// status are passed unchecked, which lets the refusal cases send bad ones.
json letter(std::int64_t patient, const std::string& betreff, const std::string& datum, const std::string& status) {
  return {{"patientId", patient}, {"empfaenger", "Dr. Hausarzt"},
          {"betreff", betreff},   {"inhalt", "Sehr geehrte Kollegin"},
          {"datum", datum},       {"status", status}};
}

std::string create(const json& d) { return call("create_dokument", {{"dokument", d}}); }
std::string update(std::int64_t id, const json& d) { return call("update_dokument", {{"id", id}, {"dokument", d}}); }

}  // namespace

// Each bad call is compared with its exact reply, and the closing read and counts then show that
// no refused call changed or added anything.
TEST(Dokumente, RefusalsComeBackWordForWord) {
  TempHome home;
  // The raw string needs the delimiter j because the message itself contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  const std::string check_status =
      R"j({"details":"CHECK constraint failed: status IN ('entwurf', 'fertig')","type":"Sql"})j";
  const std::vector<Refusal> cases = {
      {"create, status outside the two words", create(letter(1, "Antrag", "2024-01-01", "versendet")), check_status},
      {"create, unknown patient", create(letter(9, "Antrag", "2024-01-01", "entwurf")), kForeignKeyFailed},
      {"update, status outside the two words", update(1, letter(1, "Antrag", "2024-01-01", "Fertig")), check_status},
      {"update, unknown patient", update(1, letter(9, "Antrag", "2024-01-01", "entwurf")), kForeignKeyFailed},
      {"update, unknown letter", update(77, letter(1, "Antrag", "2024-01-01", "entwurf")), kRecordNotFound},
      {"read, unknown letter", call("get_dokument", {{"id", 77}}), kRecordNotFound},
  };
  // The setup creates patient 1 and letter 1, so ids 9 and 77 in the cases match nothing, while
  // the update cases on id 1 reach an existing letter.
  auto r = run_refusals(home, {create_patient("Zacharias Zorn"), create(letter(1, "Attest", "2024-01-01", "entwurf"))},
                        cases, {call("get_dokument", {{"id", 1}})});
  EXPECT_EQ(r.back().value["betreff"], "Attest");
  EXPECT_EQ(r.back().value["status"], "entwurf");
  Store store(home);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM dokumente"), 1);
  // The one audit row belongs to the letter created in the setup; a refused create or update must
  // not leave a row of its own.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'dokumente'"), 1);
}

// One run takes two letters through listing, updates and deletions, and the checks address the
// replies by call position: r[0] is the new patient, r[1] and r[2] are the letters' ids.
TEST(Dokumente, ListUpdateDeleteWithAudits) {
  TempHome home;
  json subject_only = letter(1, "Befundbericht Depression", "2024-03-05", "entwurf");
  subject_only["betreff"] = "Befundbericht Angststörung";
  // Leaving the member out of an update clears the stored recipient: "Dr. Hausarzt" from the
  // create reads back as null in r[6].
  subject_only.erase("empfaenger");
  json finished = subject_only;
  finished["status"] = "fertig";
  auto r = run_unlocked(
      home, {create_patient("Amalie Acker"), create(letter(1, "Befundbericht Depression", "2024-03-05", "entwurf")),
             create(letter(1, "Kostenantrag Psychotherapie", "2024-11-20", "fertig")),
             call("get_dokumente"),              // 3
             update(1, subject_only),            // 4: subject and recipient only
             update(1, finished),                // 5: status entwurf -> fertig
             call("get_dokument", {{"id", 1}}),  // 6
             call("delete_dokument", {{"id", 2}}), call("delete_dokument", {{"id", 2}}),
             call("get_dokumente_by_patient", {{"patientId", 1}}),  // 9
             call("delete_patient", {{"id", 1}}),                   // 10
             call("get_dokumente_by_patient", {{"patientId", 1}}), call("get_dokumente")});
  EXPECT_EQ(r[1].value, 1);
  EXPECT_EQ(r[2].value, 2);
  ASSERT_EQ(r[3].value.size(), 2u);
  // The later date comes first although both letters were created in the opposite order, so index
  // 1 is the March letter.
  EXPECT_EQ(r[3].value[0]["datum"], "2024-11-20");
  EXPECT_EQ(r[3].value[1]["patientName"], "Amalie Acker");
  EXPECT_EQ(r[4].text, "null");
  EXPECT_EQ(r[5].text, "null");
  EXPECT_EQ(r[6].text,
            R"({"id":1,"patientId":1,"patientName":"Amalie Acker","empfaenger":null,)"
            R"("betreff":"Befundbericht Angststörung","inhalt":"Sehr geehrte Kollegin","datum":"2024-03-05",)"
            R"("status":"fertig"})");
  EXPECT_EQ(r[7].text, "null");
  // Deleting letter 2 again still succeeds, and the audit list below expects a second DELETE row
  // for it.
  EXPECT_EQ(r[8].text, "null");
  EXPECT_EQ(r[9].value.size(), 1u);
  EXPECT_EQ(r[10].text, "null");
  // Deleting the patient took letter 1 along; no DELETE row for letter 1 is expected in the audit.
  EXPECT_EQ(r[11].text, "[]");
  EXPECT_EQ(r[12].text, "[]");
  Store store(home);
  // Of the two updates only the status change is audited, with its old and new value; the new
  // subject and the cleared recipient leave no row.
  EXPECT_THAT(store.lines("SELECT action, record_id, field_name, old_value, new_value FROM audit_logs "
                          "WHERE table_name = 'dokumente' ORDER BY id"),
              ElementsAre("CREATE|1|NULL|NULL|NULL", "CREATE|2|NULL|NULL|NULL", "UPDATE|1|status|entwurf|fertig",
                          "DELETE|2|NULL|NULL|NULL", "DELETE|2|NULL|NULL|NULL"));
  const std::string log = log_text(home);
  EXPECT_THAT(log, HasSubstr("Dokument created: id=1, patient_id=1"));
  EXPECT_THAT(log, HasSubstr("Dokument updated: id=1"));
  EXPECT_THAT(log, HasSubstr("Dokument deleted: id=2"));
  // The log may carry ids but neither subjects nor patient names; "Befundbericht" covers the old
  // and the new subject of letter 1.
  for (const char* secret : {"Befundbericht", "Kostenantrag", "Amalie"}) EXPECT_THAT(log, Not(HasSubstr(secret)));
}
