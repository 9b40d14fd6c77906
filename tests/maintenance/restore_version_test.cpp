// A restore puts in place only a set this version can open: a backup of a newer
// version, or one whose database lacks a table or a column, would refuse every
// unlock after it (and restoring again needs an unlocked store). Such a set is
// refused before anything live changes; a backup of an earlier version restores
// and is migrated.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maintenance/backup_fixture.hpp"
#include "helpers/invoke.hpp"
#include "helpers/store.hpp"
#include "helpers/temp_dir.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace restore_version_test {

using namespace backup_test;
using velmoran::test::kPassword;
using velmoran::test::new_patient;
using velmoran::test::run_invoke;
using velmoran::test::TempHome;

namespace {

std::string unlock() { return call("init_database", {{"password", kPassword}}); }

std::vector<std::string> live_files(const TempHome& home) {
  std::vector<std::string> out;
  for (const char* f : {"velmoran.db", "password.key", "recovery.key"}) out.push_back(read_file(home.app_data() / f));
  return out;
}

}  // namespace

TEST(RestoreVersion, ASetThisVersionCannotOpenIsRefusedAndChangesNothing) {
  struct Case {
    std::string what, sql, refusal;
  };
  const std::vector<Case> cases = {
      {"a newer version's backup", "PRAGMA user_version = 99",
       "Die Sicherung stammt aus einer neueren Version von Velmoran (Datenbankversion 99"},
      {"a missing table", "DROP TABLE mahnungen",
       "Die Datenbank der Sicherung ist beschädigt: Ihr fehlt die Tabelle mahnungen."},
      {"a missing column", "ALTER TABLE rechnungen DROP COLUMN diagnose_text",
       "Die Datenbank der Sicherung ist beschädigt: Ihrer Tabelle rechnungen fehlt die Spalte diagnose_text."},
  };
  TempHome home;
  auto live = run_invoke(home, {unlock(), call("create_patient", {{"patient", new_patient("Bleibt Erhalten")}})},
                         {"--no-exit"});
  ASSERT_TRUE(live.replies.at(1).ok) << live.replies.at(1).text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome other;
    ASSERT_TRUE(run_invoke(other, {unlock()}, {"--no-exit"}).replies.at(0).ok);
    velmoran::test::Store(other).exec(c.sql);
    auto made = run_invoke(other, {call("create_backup", {{"backupDir", other.path().string()}})}, {"--no-exit"});
    ASSERT_TRUE(made.replies.at(0).ok) << made.replies.at(0).text;
    const std::string archive = made.replies[0].value["path"];

    const auto before = live_files(home);
    auto r = run_invoke(home,
                        {unlock(), call("restore_backup", {{"backupPath", archive}, {"password", kPassword}}),
                         call("get_patients", {})},
                        {"--no-exit"});
    ASSERT_EQ(r.replies.size(), 3u);
    ASSERT_FALSE(r.replies[1].ok);
    EXPECT_NE(r.replies[1].text.find(c.refusal), std::string::npos) << r.replies[1].text;
    EXPECT_NE(r.replies[1].text.find("Es wurde nichts verändert."), std::string::npos) << r.replies[1].text;
    // Still unlocked, the same data, byte for byte, and nothing left over.
    ASSERT_TRUE(r.replies[2].ok) << r.replies[2].text;
    EXPECT_EQ(r.replies[2].value.size(), 1u);
    EXPECT_EQ(live_files(home), before);
    EXPECT_FALSE(fs::exists(home.app_data() / ".restore_temp"));
  }
}

}  // namespace restore_version_test
