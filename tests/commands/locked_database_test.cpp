// Every command that needs the database, called while it is locked: on a fresh
// installation (never unlocked) and after lock_database. Each answers
// DatabaseNotInitialized and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "helpers/documents.hpp"
#include "helpers/store.hpp"

namespace velmoran::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json praxis_stammdaten() {
  return velmoran::test::praxis_with(
      {{"praxisname", "P"}, {"inhaber", "I"}, {"strasse", "S"}, {"plz", "1"}, {"ort", "O"}});
}

// Built once and used for both the calls and the checks, so reply i always belongs to call i. The
// arguments have the right JSON types though their content is filler ("a" as a start date),
// because a binding error would otherwise answer before the locked database is noticed.
const std::vector<std::string>& locked_calls() {
  static const std::vector<std::string> calls = {
      // patients and appointments
      call("get_patients"),
      call("create_patient", {{"patient", new_patient("Gesperrt")}}),
      call("get_termine"),
      // practice data, logo and templates
      call("get_praxis_stammdaten"),
      call("save_praxis_stammdaten", {{"stammdaten", praxis_stammdaten()}}),
      call("upload_logo",
           {{"imageData", {'G', 'I', 'F', '8', '9', 'a', 1, 0}}, {"filename", "a.gif"}, {"mimeType", "image/gif"}}),
      call("get_logo"),
      call("get_logo_base64"),
      call("delete_logo"),
      call("get_templates"),
      call("get_template", {{"name", "Rechnung"}}),
      call("save_template", {{"template", {{"name", "Rechnung"}, {"content", "x"}}}}),
      call("reset_template", {{"name", "Rechnung"}}),
      call("preview_template_svg", {{"templateContent", "x"}}),
      // documents
      call("generate_rechnung_svg", {{"rechnungId", 1}}),
      call("export_rechnung_pdf", {{"rechnungId", 1}, {"rechnungsnummer", "x"}}),
      call("generate_mahnung_svg", {{"mahnungId", 1}}),
      call("export_mahnung_pdf", {{"mahnungId", 1}}),
      call("export_patient_json", {{"patientId", 1}}),
      call("export_patient_pdf", {{"patientId", 1}}),
      // audit log
      call("get_audit_logs"),
      call("get_audit_logs_by_action", {{"action", "UPDATE"}}),
      call("get_audit_logs_by_table", {{"tableName", "x"}}),
      call("get_audit_logs_by_date_range", {{"startDate", "a"}, {"endDate", "b"}}),
      // maintenance
      call("seed_database"),
      call("export_diagnostics"),
      call("submit_support_ticket", {{"description", ""}}),
  };
  return calls;
}

// `first` is the number of replies that come before those of the list: 0 on the fresh
// installation, 1 when lock_database was called ahead of it.
void expect_not_initialized(const std::vector<InvokeReply>& replies, std::size_t first) {
  const auto& calls = locked_calls();
  ASSERT_EQ(replies.size(), first + calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(replies[first + i].text, R"({"type":"DatabaseNotInitialized"})") << calls[i];
}

// What the runs left in Documents/Velmoran (exports, diagnostics, backups).
std::set<std::string> document_folders(const TempHome& home) {
  std::set<std::string> names;
  const fs::path dir = home.path() / "Documents" / "Velmoran";
  // directory_iterator throws on a missing directory, so a folder that was never created counts as
  // empty.
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(LockedDatabase, EveryCommandAnswersNotInitialized) {
  TempHome home;
  expect_not_initialized(invoke(home, locked_calls()), 0);
  // Has to be checked before the second run, which unlocks the database in this same home.
  EXPECT_FALSE(fs::exists(home.app_data() / "velmoran.db"));
  EXPECT_EQ(document_folders(home), std::set<std::string>{});

  // Goes first, so the whole list meets a database that was open in the same run and then locked.
  std::vector<std::string> after_lock = {call("lock_database")};
  after_lock.insert(after_lock.end(), locked_calls().begin(), locked_calls().end());
  const auto r = run_unlocked(home, after_lock);
  // Guards r[0], the reply to lock_database; expect_not_initialized checks the exact count
  // afterwards.
  ASSERT_FALSE(r.empty());
  EXPECT_TRUE(r[0].ok) << r[0].text;
  expect_not_initialized(r, 1);
  // The list holds create_patient and seed_database, so a patient row here would mean that one of
  // them wrote in spite of its answer.
  EXPECT_EQ(Store(home).count("SELECT COUNT(*) FROM patients"), 0);
  // The same for the export commands: none may leave a folder or file behind.
  EXPECT_EQ(document_folders(home), std::set<std::string>{});
}

}  // namespace
}  // namespace velmoran::test
