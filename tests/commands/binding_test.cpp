/*
 * Tests how the JSON arguments of a command are bound to its parameters before its body runs. Each
 * test lists calls with the expected outcome, and run_table sends a whole table through one
 * harness run and checks the replies by position. The database stays locked throughout, so a call
 * that binds well may still answer with an error from the body; that counts as having got past
 * binding. Refusals are compared word for word, with refused and missing building the expected
 * texts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/invoke.hpp"

using velmoran::test::invoke;
using velmoran::test::reached_body;

namespace {

// Body accepts success and failure alike, so it proves binding and says nothing of the command's
// result. Refused and Reply pin the answer exactly.
enum class Expect {
  Body,     // got past binding: resolved, or an AppError from the body
  Refused,  // rejected before the body with exactly this text (a JSON string)
  Reply,    // answered exactly this JSON (resolved when `ok`)
};

// text is compared for Refused and Reply, and ok is read for Reply alone; a Body case can leave
// both at their defaults.
struct Case {
  std::string call;
  Expect expect;
  std::string text = {};
  bool ok = false;
};

// Runs the whole table in one harness run (a fresh installation: the database
// is locked) and checks each reply.
void run_table(const std::vector<Case>& cases) {
  std::vector<std::string> calls;
  for (const auto& c : cases) calls.push_back(c.call);
  const auto replies = invoke(calls);
  // Replies are matched to cases by index, so a differing count must stop the check here.
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& r = replies[i];
    switch (c.expect) {
      case Expect::Body:
        EXPECT_TRUE(reached_body(r)) << c.call << " -> " << r.text;
        break;
      case Expect::Refused:
        EXPECT_FALSE(r.ok) << c.call;
        // Compares parsed values: the reason is wrapped as a JSON string, so quotes inside it, as
        // in string "50", need no escaping in the table.
        EXPECT_EQ(r.value, nlohmann::ordered_json(c.text)) << c.call << " -> " << r.text;
        break;
      case Expect::Reply:
        EXPECT_EQ(r.ok, c.ok) << c.call;
        // Compares the raw reply, so the order of members and the spacing count as well.
        EXPECT_EQ(r.text, c.text) << c.call;
        break;
    }
  }
}

// refused("id", "get_patient", "invalid type: null, expected i64") gives: invalid args `id` for
// command `get_patient`: invalid type: null, expected i64.
std::string refused(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// The reason repeats the command and the key: for id of get_patient it reads "command get_patient
// missing required key id".
std::string missing(const std::string& key, const std::string& command) {
  return refused(key, command, "command " + command + " missing required key " + key);
}

}  // namespace

TEST(ArgumentBinding, KindsAbsenceAndOrder) {
  // The tail shared by the upload_logo calls: it closes the argument object, and the "]" added
  // after it closes the call. Together with [255,0] this gives
  // ["upload_logo",{"imageData":[255,0],"filename":"logo.png","mimeType":"image/png"}].
  const std::string logo = R"(,"filename":"logo.png","mimeType":"image/png"})";
  // For an optional argument such as limit, recordId or stornierenRechnung, null counts as absent;
  // for the required id it is a type error, distinct from a missing key. Nothing is converted:
  // "50" and 50.0 are no i64, 0 is no boolean. A number of the right type but out of range is an
  // invalid value instead: 9223372036854775808 is one above the i64 maximum, while
  // -9223372036854775808 is the minimum and binds. Bytes follow suit, with 256 out of range and
  // 1.5 of the wrong type.
  run_table({
      {R"(["get_audit_logs",{}])", Expect::Body},
      {R"(["get_audit_logs",{"limit":null}])", Expect::Body},
      {R"(["get_audit_logs",{"limit":50}])", Expect::Body},
      {R"(["get_audit_logs",{"limit":"50"}])", Expect::Refused,
       refused("limit", "get_audit_logs", R"(invalid type: string "50", expected i64)")},
      {R"(["get_audit_logs",{"limit":50.0}])", Expect::Refused,
       refused("limit", "get_audit_logs", "invalid type: floating point `50.0`, expected i64")},
      // Two required arguments missing: the first is named.
      {R"(["get_termine_by_date_range",{}])", Expect::Refused, missing("startDate", "get_termine_by_date_range")},
      {R"(["update_patient",{"patient":{}}])", Expect::Refused, missing("id", "update_patient")},
      // Members no parameter names change nothing.
      {R"(["get_patient",{"id":7,"extra":{"deep":[1]},"Id":"x"}])", Expect::Body},
      {R"(["get_patient",{"id":9223372036854775808}])", Expect::Refused,
       refused("id", "get_patient", "invalid value: integer `9223372036854775808`, expected i64")},
      {R"(["get_patient",{"id":-9223372036854775808}])", Expect::Body},
      {R"(["get_patient",{"id":"7"}])", Expect::Refused,
       refused("id", "get_patient", R"(invalid type: string "7", expected i64)")},
      {R"(["get_patient",{"id":null}])", Expect::Refused,
       refused("id", "get_patient", "invalid type: null, expected i64")},
      // Arguments that are no object: every lookup finds nothing.
      {R"(["get_patient",[7]])", Expect::Refused, missing("id", "get_patient")},
      {R"(["get_audit_logs",[50]])", Expect::Body},
      {R"(["upload_logo",{"imageData":[255,0])" + logo + "]", Expect::Body},
      {R"(["upload_logo",{"imageData":[])" + logo + "]", Expect::Body},
      {R"(["upload_logo",{"imageData":[256])" + logo + "]", Expect::Refused,
       refused("imageData", "upload_logo", "invalid value: integer `256`, expected u8")},
      {R"(["upload_logo",{"imageData":[1.5])" + logo + "]", Expect::Refused,
       refused("imageData", "upload_logo", "invalid type: floating point `1.5`, expected u8")},
      {R"(["upload_logo",{"imageData":"/wA=")" + logo + "]", Expect::Refused,
       refused("imageData", "upload_logo", R"(invalid type: string "/wA=", expected a sequence)")},
      {R"(["upload_logo",{"imageData":[1],"mimeType":"image/png"}])", Expect::Refused,
       missing("filename", "upload_logo")},
      {R"(["start_dictation",{"modelSize":"small"}])", Expect::Refused,
       refused("modelSize", "start_dictation",
               "unknown variant `small`, expected one of `SmallQuantized`, `Small`, `Large`")},
      {R"(["delete_termin",{"id":1}])", Expect::Body},
      {R"(["delete_termin",{"id":1,"stornierenRechnung":null}])", Expect::Body},
      {R"(["delete_termin",{"id":1,"stornierenRechnung":false}])", Expect::Body},
      {R"(["delete_termin",{"id":1,"stornierenRechnung":"true"}])", Expect::Refused,
       refused("stornierenRechnung", "delete_termin", R"(invalid type: string "true", expected a boolean)")},
      {R"(["delete_termin",{"id":1,"stornierenRechnung":0}])", Expect::Refused,
       refused("stornierenRechnung", "delete_termin", "invalid type: integer `0`, expected a boolean")},
      {R"(["get_unbilled_sitzungen",{}])", Expect::Body},
      {R"(["get_unbilled_sitzungen",{"patientId":"5"}])", Expect::Refused,
       refused("patientId", "get_unbilled_sitzungen", R"(invalid type: string "5", expected i64)")},
      {R"(["get_audit_logs_by_table",{"tableName":"patients","recordId":null}])", Expect::Body},
      // Task commands bind inside their task, with the same texts.
      {R"(["init_database",{}])", Expect::Refused, missing("password", "init_database")},
      {R"(["change_database_password",{"oldPassword":1}])", Expect::Refused,
       refused("oldPassword", "change_database_password", "invalid type: integer `1`, expected a string")},
      {R"(["restore_backup",{}])", Expect::Refused, missing("backupPath", "restore_backup")},
      {R"(["submit_support_ticket",{"description":null}])", Expect::Refused,
       refused("description", "submit_support_ticket", "invalid type: null, expected a string")},
  });
}

TEST(ArgumentBinding, RecordArguments) {
  // Lacks geburtsdatum. The refusal names that field in its reason, while the key stays patient,
  // the argument that holds the record.
  const std::string no_birth_date = R"({"name":"A","telefon":null,"email":"a@b.de","strasse":"S","plz":"1","ort":"O",)"
                                    R"("steigerungsfaktor":2.3})";
  // A record may come as an object or as an array of its fields in order. NewTerminabsage has
  // four, so three elements are too few and five too many, each with its own text, and a null in
  // fourth place binds. An error inside a record is reported under the argument's key: the 5.0
  // given for terminId is refused as sitzung. An empty object binds for update_rechnung, so that
  // record has no required field.
  run_table({
      {R"(["create_patient",{"patient":)" + no_birth_date + "}]", Expect::Refused,
       refused("patient", "create_patient", "missing field `geburtsdatum`")},
      {R"(["create_patient",{}])", Expect::Refused, missing("patient", "create_patient")},
      {R"(["create_terminabsage",{"absage":[7,"patient",false]}])", Expect::Refused,
       refused("absage", "create_terminabsage", "invalid length 3, expected struct NewTerminabsage with 4 elements")},
      {R"(["create_terminabsage",{"absage":[7,"patient",false,null,"x"]}])", Expect::Refused,
       refused("absage", "create_terminabsage", "invalid length 5, expected fewer elements in array")},
      {R"(["create_terminabsage",{"absage":[7,"patient",false,null]}])", Expect::Body},
      {R"(["create_sitzung",{"sitzung":{"terminId":5.0,"therapieId":1,"goaCode":"870"}}])", Expect::Refused,
       refused("sitzung", "create_sitzung", "invalid type: floating point `5.0`, expected i64")},
      {R"(["create_sitzung",{"sitzung":4}])", Expect::Refused,
       refused("sitzung", "create_sitzung", "invalid type: integer `4`, expected struct NewSitzung")},
      {R"(["update_rechnung",{"id":1,"rechnung":{}}])", Expect::Body},
      {R"(["create_begruendung",{"begruendung":["Erhöhter Zeitaufwand"]}])", Expect::Body},
  });
}

TEST(ArgumentBinding, CommandsOwnWorkBeforeTheBody) {
  // Pastes the word in unescaped, so it suits words that need no JSON escaping.
  auto unknown_status = [](const std::string& s) {
    return R"({"details":"Unknown RechnungStatus: )" + s + R"(","type":"BusinessRule"})";
  };
  // Status words must match exactly: a capital letter or a leading space makes them unknown, and
  // the reply repeats the word as sent. Binding still comes first, so an unknown word without an
  // id is refused for the missing id. A known word such as storniert passes this check and goes on
  // to the body.
  run_table({
      // Decided before the body: the same answer although the database is locked.
      {R"(["change_rechnung_status",{"id":1,"newStatus":"gemahnt"}])", Expect::Reply, unknown_status("gemahnt")},
      {R"(["change_rechnung_status",{"id":1,"newStatus":"Bezahlt"}])", Expect::Reply, unknown_status("Bezahlt")},
      {R"(["change_rechnung_status",{"id":1,"newStatus":" bezahlt"}])", Expect::Reply, unknown_status(" bezahlt")},
      {R"(["change_rechnung_status",{"id":1,"newStatus":""}])", Expect::Reply, unknown_status("")},
      {R"(["change_rechnung_status",{"newStatus":"gemahnt"}])", Expect::Refused,
       missing("id", "change_rechnung_status")},
      {R"(["change_rechnung_status",{"id":1,"newStatus":"storniert"}])", Expect::Body},
      {R"(["reset_template",{"name":"Brief"}])", Expect::Reply,
       R"({"details":"Kein Standard-Template für 'Brief' vorhanden","type":"Validation"})"},
      {R"(["reset_template",{"name":"rechnung"}])", Expect::Reply,
       R"({"details":"Kein Standard-Template für 'rechnung' vorhanden","type":"Validation"})"},
      {R"(["has_gpu_support",{}])", Expect::Reply, "false", true},
      {R"(["has_gpu_support",{"anything":[1,2]}])", Expect::Reply, "false", true},
      {R"(["is_dictating",{}])", Expect::Reply, "false", true},
  });
}

TEST(ArgumentBinding, ValidStatusWordsReachTheBody) {
  const auto r = invoke({R"(["change_rechnung_status",{"id":1,"newStatus":"bezahlt"}])"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(reached_body(r[0]));
  // An unknown word is answered with an error object too, so the type is checked here to show that
  // bezahlt was not turned away as one.
  EXPECT_NE(r[0].value.value("type", ""), "BusinessRule") << r[0].text;
}
