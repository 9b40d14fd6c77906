// A store written by SQLCipher 4.5.5, the engine the program used before, at schema
// version 14 (tests/fixtures/store-sqlcipher-4.5.5, made by make_store.c there):
// the current program opens it with its password and its recovery code, migrates
// it, and learns the digest of its recovery.key, so that its backups are checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers/invoke.hpp"
#include "helpers/store.hpp"

namespace velmoran::test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(VELMORAN_TEST_SOURCE_DIR) / "tests/fixtures/store-sqlcipher-4.5.5";
constexpr const char* kOldPassword = "altbestand-4.5.5";
constexpr const char* kOldRecoveryCode = "HJKL-MNPQ-RSTU-VW23";

TEST(OldStore, AStoreOfSqlCipher455OpensMigratesAndKeepsItsRecoveryCode) {
  TempHome home;
  fs::create_directories(home.app_data());
  for (const char* f : {"velmoran.db", "password.key", "recovery.key"})
    fs::copy_file(kFixture / f, home.app_data() / f);

  auto run = run_invoke(
      home,
      {call("init_database", {{"password", kOldPassword}}), call("get_patients", {}),
       call("create_patient", {{"patient", new_patient("Nach dem Wechsel")}}),
       call("create_backup", {{"backupDir", home.path().string()}}), call("lock_database", {}),
       call("reset_password_with_recovery_code", {{"recoveryCode", kOldRecoveryCode}, {"newPassword", "neu-1234"}}),
       call("init_database", {{"password", "neu-1234"}}), call("get_patients", {}),
       call("search_patients", {{"query", "ALTBESTÄND"}})},
      {"--no-exit"});
  ASSERT_EQ(run.replies.size(), 9u) << run.stderr_text;
  for (const auto& r : run.replies) ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(run.replies[0].value["message"], "Database unlocked successfully");
  EXPECT_TRUE(run.replies[0].value["recovery_code"].is_null());
  ASSERT_EQ(run.replies[1].value.size(), 1u);
  EXPECT_EQ(run.replies[1].value[0]["name"], "Agathe Altbestand");
  EXPECT_EQ(run.replies[1].value[0]["strasse"], "Am Alten Hafen 5");
  EXPECT_EQ(run.replies[7].value.size(), 2u);
  // The migration folded the patients it found for the search.
  ASSERT_EQ(run.replies[8].value.size(), 1u);
  EXPECT_EQ(run.replies[8].value[0]["name"], "Agathe Altbestand");
  const std::string log = log_text(home);
  EXPECT_NE(log.find("Current schema version: Inside(14)"), std::string::npos) << log;
  EXPECT_NE(log.find("Schema version after migrations: Inside(24)"), std::string::npos);

  // Its backup, whose database now keeps the digest of its recovery.key, restores.
  const std::string archive = run.replies[3].value["path"];
  auto restored = run_invoke(home,
                             {call("restore_backup", {{"backupPath", archive}, {"password", kOldPassword}}),
                              call("init_database", {{"password", kOldPassword}}), call("get_patients", {})},
                             {"--no-exit"});
  ASSERT_EQ(restored.replies.size(), 3u) << restored.stderr_text;
  for (const auto& r : restored.replies) ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(restored.replies[2].value.size(), 2u);
}

}  // namespace
}  // namespace velmoran::test
