// Consents through the command harness against a real encrypted database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers/store.hpp"

using namespace velmoran::test;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Without notes the notizen member is left out altogether, not sent as null. On a renewal this
// clears the notes stored before.
std::string grant(std::int64_t patient, const std::string& typ, const std::string& date,
                  std::optional<std::string> notes = std::nullopt) {
  json e = {{"patientId", patient}, {"typ", typ}, {"erteiltAm", date}};
  if (notes) e["notizen"] = *notes;
  return call("upsert_einwilligung", {{"einwilligung", e}});
}

std::string revoke(std::int64_t patient, const std::string& typ, const std::string& date) {
  return call("widerrufe_einwilligung", {{"patientId", patient}, {"typ", typ}, {"widerrufenAm", date}});
}

}  // namespace

// One batch in which later calls build on the rows left by earlier ones. r[0] is the reply to
// create_patient, so the numbers beside the calls are indices into r; inserting a call shifts all
// that follow.
TEST(Einwilligungen, GrantRevokeRenewAndDelete) {
  TempHome home;
  auto r = run_unlocked(
      home, {create_patient("Yvonne Yps"), grant(1, "kontakt_email", "2024-01-05", "per Mail"),  // 1
             revoke(1, "kontakt_email", "2024-02-01"),                                           // 2
             call("get_einwilligungs_status", {{"patientId", 1}}),                               // 3
             grant(1, "kontakt_email", "2024-03-01"),                    // 4: renews in place, notes cleared
             call("get_einwilligungen_by_patient", {{"patientId", 1}}),  // 5
             revoke(1, "schweigepflicht", "2024-03-02"),                 // 6: never granted
             grant(1, "schweigepflicht", "2024-03-03"), grant(1, "dsgvo_basis", "2024-03-03"),
             grant(1, "kontakt_telefon", "2024-03-03"), grant(1, "videotelefonie", "2024-03-03"),
             call("get_einwilligungen_by_patient", {{"patientId", 1}}),  // 11
             call("get_einwilligungs_status", {{"patientId", 1}}),       // 12
             call("delete_einwilligung", {{"patientId", 1}, {"typ", "kontakt_telefon"}}),
             call("delete_einwilligung", {{"patientId", 1}, {"typ", "kontakt_telefon"}}),  // 14: nothing there
             grant(1, "newsletter", "2024-03-03"),                                         // 15
             grant(404, "dsgvo_basis", "2024-03-03"),                                      // 16
             call("get_einwilligungs_status", {{"patientId", 404}}),                       // 17
             call("get_einwilligungen_by_patient", {{"patientId", 404}})});
  EXPECT_EQ(r[1].value, 1);
  EXPECT_EQ(r[2].text, "null");
  // A revoked consent stays in the status with its revocation date and notes; null stands for a
  // kind with no row.
  EXPECT_EQ(r[3].text,
            R"({"dsgvoBasis":null,"schweigepflicht":null,"kontaktEmail":{"id":1,"patientId":1,"typ":"kontakt_email",)"
            R"("erteiltAm":"2024-01-05","widerrufenAm":"2024-02-01","notizen":"per Mail"},"kontaktTelefon":null,)"
            R"("videotelefonie":null})");
  // The renewal returns the same id 1, and the list below shows a single row with the revocation
  // gone.
  EXPECT_EQ(r[4].value, 1);
  EXPECT_EQ(
      r[5].text,
      R"([{"id":1,"patientId":1,"typ":"kontakt_email","erteiltAm":"2024-03-01","widerrufenAm":null,"notizen":null}])");
  // There is no row to name, so the error carries id 0.
  EXPECT_EQ(error_of(r[6]).dump(), R"({"details":{"entity":"Einwilligung","id":0},"type":"NotFound"})");
  std::vector<std::string> listed;
  for (const auto& e : r[11].value) listed.push_back(e["typ"].get<std::string>());
  // Sorted by kind, not in the order of granting, which began with kontakt_email and
  // schweigepflicht.
  EXPECT_THAT(listed,
              ElementsAre("dsgvo_basis", "kontakt_email", "kontakt_telefon", "schweigepflicht", "videotelefonie"));
  std::vector<std::string> members;
  // Reading typ works because all five kinds are granted at this point; the deletion comes one
  // call later. The members are compared in reply order, which is not alphabetical.
  for (const auto& [key, value] : r[12].value.items()) {
    members.push_back(key + "=" + value["typ"].get<std::string>());
  }
  EXPECT_THAT(members,
              ElementsAre("dsgvoBasis=dsgvo_basis", "schweigepflicht=schweigepflicht", "kontaktEmail=kontakt_email",
                          "kontaktTelefon=kontakt_telefon", "videotelefonie=videotelefonie"));
  EXPECT_EQ(r[13].text, "null");
  // Deleting what is already gone succeeds as well, but the audit log below has just one DELETE.
  EXPECT_EQ(r[14].text, "null");
  // An unknown kind and an unknown patient fail differently: the first as a general SQL error, the
  // second as a constraint violation from the foreign key.
  EXPECT_EQ(error_of(r[15])["type"], "Sql");
  EXPECT_EQ(error_of(r[16]).dump(), R"({"details":"FOREIGN KEY constraint failed","type":"ConstraintViolation"})");
  // Reading for an unknown patient is no error: five nulls here, an empty list next.
  EXPECT_EQ(
      r[17].text,
      R"({"dsgvoBasis":null,"schweigepflicht":null,"kontaktEmail":null,"kontaktTelefon":null,"videotelefonie":null})");
  EXPECT_EQ(r[18].text, "[]");

  Store store(home);
  // A renewal is logged as CREATE on the old id. It uses up id 2, so schweigepflicht gets 3,
  // dsgvo_basis 4, kontakt_telefon 5 and videotelefonie 6, and DELETE names 5. The calls that
  // failed left no entry.
  EXPECT_THAT(store.lines("SELECT action, record_id, field_name, old_value, new_value FROM audit_logs "
                          "WHERE table_name = 'einwilligungen' ORDER BY id"),
              ElementsAre("CREATE|1|NULL|NULL|NULL", "UPDATE|1|widerrufen_am|NULL|2024-02-01",
                          // a renewal uses up a row id of the table: the next kinds get 3 to 6
                          "CREATE|1|NULL|NULL|NULL", "CREATE|3|NULL|NULL|NULL", "CREATE|4|NULL|NULL|NULL",
                          "CREATE|5|NULL|NULL|NULL", "CREATE|6|NULL|NULL|NULL", "DELETE|5|NULL|NULL|NULL"));
  const std::string log = log_text(home);
  EXPECT_THAT(log, HasSubstr("Einwilligung upserted: patient_id=1, typ=kontakt_email"));
  EXPECT_THAT(log, HasSubstr("Einwilligung widerrufen: patient_id=1, typ=kontakt_email"));
  EXPECT_THAT(log, HasSubstr("Einwilligung deleted: patient_id=1, typ=kontakt_telefon"));
  // Log lines identify the patient by id; the name must not reach the log.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Yvonne")));
}
