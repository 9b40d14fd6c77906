// The practice, logo and template commands with an audit table that refuses rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers/documents.hpp"
#include "helpers/store.hpp"

using namespace velmoran::test;
using nlohmann::json;

namespace {

json praxis_named(const std::string& name) {
  return velmoran::test::praxis_with(
      {{"praxisname", name}, {"inhaber", "I"}, {"strasse", "S"}, {"plz", "1"}, {"ort", "O"}});
}

// Begins with the GIF89a signature, so the upload gets past the image check and fails at the audit
// row.
const std::vector<std::uint8_t> kGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0};

}  // namespace

// A failed audit row is reported. The practice data and the templates change only
// together with their audit rows; the logo is written all the same.
TEST(SettingsAudit, FailedAuditRowsAreReportedAfterTheChange) {
  TempHome home;
  // A run without commands comes first because the trigger needs an existing audit_logs table.
  run_unlocked(home, {});
  {
    Store store(home);
    // RAISE(ABORT) makes the insert fail with this message, which the commands hand back as the
    // details of an Sql error.
    store.exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  }
  auto r = run_unlocked(
      home, {call("save_praxis_stammdaten", {{"stammdaten", praxis_named("Praxis A")}}),
             call("save_praxis_stammdaten", {{"stammdaten", praxis_named("Praxis B")}}),
             call("upload_logo", {{"imageData", kGif}, {"filename", "a.gif"}, {"mimeType", "image/gif"}}),
             call("get_logo_base64"), call("save_template", {{"template", {{"name", "Rechnung"}, {"content", "neu"}}}}),
             call("save_template", {{"template", {{"name", "Brief"}, {"content", "b"}}}}),
             call("reset_template", {{"name", "Rechnung"}}), call("delete_logo"), call("get_logo")});
  const std::string refused = R"({"details":"audit refused","type":"Sql"})";
  for (int i : {0, 1, 2}) EXPECT_EQ(error_of(r[i]).dump(), refused) << i;
  // The upload answered with an error, yet its eight bytes are readable: the logo stays stored
  // although its audit row failed. delete_logo works alike, which is why get_logo gives null at
  // the end.
  EXPECT_EQ(r[3].value, "data:image/gif;base64,R0lGODlhAQA=");
  for (int i : {4, 5, 6, 7}) EXPECT_EQ(error_of(r[i]).dump(), refused) << i;
  EXPECT_EQ(r[8].text, "null");
  Store store(home);
  // Neither save left its row behind, so there is no practice data at all, not even from the first
  // one.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM praxis_stammdaten"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM templates WHERE name = 'Brief'"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM templates WHERE name = 'Rechnung' AND content = 'neu'"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM praxis_logo"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM audit_logs"), 0);
}
