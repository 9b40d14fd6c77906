// Restoring with the backup's recovery code, and backups whose recovery.key their
// database cannot vouch for (made before the store kept its digest): a
// recovery.key that cannot be checked never replaces a working one, and wherever a
// restore succeeds the recovery code still sets a new password.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maintenance/backup_fixture.hpp"
#include "commands/backup/archive.hpp"
#include "helpers/invoke.hpp"
#include "helpers/store.hpp"
#include "helpers/temp_dir.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace restore_secrets_test {

using namespace backup_test;
using namespace backup_test::names;
using velmoran::test::new_patient;
using velmoran::test::run_invoke;
using velmoran::test::TempHome;

namespace {

const std::string kDone = "Backup restored successfully. Please unlock the database to continue.";
// A store of SQLCipher 4.5.5 at schema version 14, from before the digest.
const fs::path kOldStore = fs::path(VELMORAN_TEST_SOURCE_DIR) / "tests/fixtures/store-sqlcipher-4.5.5";
constexpr const char* kOldPassword = "altbestand-4.5.5";
constexpr const char* kOldCode = "HJKL-MNPQ-RSTU-VW23";
constexpr const char* kCodeNeeded = "Bitte geben Sie den Wiederherstellungscode der Sicherung ein";

std::string init(const std::string& password) { return call("init_database", {{"password", password}}); }
std::string reset(const std::string& code, const std::string& password) {
  return call("reset_password_with_recovery_code", {{"recoveryCode", code}, {"newPassword", password}});
}

std::vector<std::string> live_files(const TempHome& home) {
  std::vector<std::string> out;
  for (const char* f : bk::kStoreFiles) out.push_back(read_file(home.app_data() / f));
  return out;
}

}  // namespace

TEST(RestoreSecrets, ABackupFromBeforeAPasswordChangeRestoresWithItsRecoveryCode) {
  TempHome home;
  auto made = run_invoke(home,
                         {init("alt-geheim-1"), call("create_patient", {{"patient", new_patient("Vor der Änderung")}}),
                          call("create_backup", {{"backupDir", home.path().string()}}),
                          call("change_database_password", {{"oldPassword", "alt-geheim-1"}, {"newPassword", "neu-2"}}),
                          call("create_patient", {{"patient", new_patient("Nach der Änderung")}})},
                         {"--no-exit"})
                  .replies;
  ASSERT_EQ(made.size(), 5u);
  for (const auto& r : made) ASSERT_TRUE(r.ok) << r.text;
  const std::string code = made[0].value["recovery_code"];
  const std::string archive = made[2].value["path"];
  const auto restore = [&](const nlohmann::json& secrets) {
    nlohmann::json args = secrets;
    args["backupPath"] = archive;
    return call("restore_backup", args);
  };
  std::string typed = code;  // as a person types it back: lower case, without hyphens
  std::erase(typed, '-');
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  auto r =
      run_invoke(home,
                 {init("neu-2"), restore({{"password", "neu-2"}}), restore({{"recoveryCode", "AAAA-BBBB-CCCC-DDDD"}}),
                  restore({{"password", "neu-2"}, {"recoveryCode", typed}}), init("neu-2"), init("alt-geheim-1"),
                  reset(code, "dritt-geheim-3"), init("dritt-geheim-3"), call("get_patients", {})},
                 {"--no-exit"})
          .replies;
  ASSERT_EQ(r.size(), 9u);
  // Neither the current password nor a wrong code opens the backup; nothing changed then.
  EXPECT_NE(r[1].text.find("Das Passwort öffnet diese Sicherung nicht"), std::string::npos) << r[1].text;
  EXPECT_NE(r[2].text.find("Weder das Passwort noch der Wiederherstellungscode"), std::string::npos) << r[2].text;
  ASSERT_TRUE(r[3].ok) << r[3].text;
  EXPECT_EQ(r[3].value, kDone);
  // The restored password.key is the old one, which nobody remembers: the code sets a new one.
  EXPECT_EQ(r[4].value["type"], "WrongPassword");
  ASSERT_TRUE(r[6].ok) << r[6].text;
  ASSERT_TRUE(r[7].ok) << r[7].text;
  ASSERT_EQ(r[8].value.size(), 1u) << r[8].text;
  EXPECT_EQ(r[8].value[0]["name"], "Vor der Änderung");
  EXPECT_EQ(files_in(home.path() / "Documents/Velmoran/Backups", "velmoran-prerestore-").size(), 1u);
}

// The old store's set with its own recovery.key, a random one and another
// store's, restored onto the same store and onto another one, with and without
// the old store's recovery code.
TEST(RestoreSecrets, BackupsWithoutTheDigestNeverTakeTheRecoveryCodeAway) {
  const auto old_file = [](const char* f) { return read_file(kOldStore / f); };
  const std::string own = old_file("recovery.key");
  const std::string random = paged("kein Schlüssel").substr(0, own.size());
  const std::string foreign = real_set("another store").recovery_key;
  enum Target { Same, Other };
  struct Case {
    const char* name;
    const std::string& recovery_key;
    Target target;
    bool with_code;
    bool restores;
  } cases[] = {
      {"own, same store", own, Same, false, true},
      {"own, same store, code", own, Same, true, true},
      {"own, other store", own, Other, false, false},
      {"own, other store, code", own, Other, true, true},
      {"random, same store", random, Same, false, true},
      {"random, same store, code", random, Same, true, true},
      {"random, other store", random, Other, false, false},
      {"random, other store, code", random, Other, true, false},
      {"foreign, same store", foreign, Same, false, true},
      {"foreign, same store, code", foreign, Same, true, true},
      {"foreign, other store", foreign, Other, false, false},
      {"foreign, other store, code", foreign, Other, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path archive = home.path() / "alt.zip";
    write_raw_zip(archive, {stored("velmoran.db", old_file("velmoran.db")),
                            stored("password.key", old_file("password.key")), stored("recovery.key", c.recovery_key)});
    // The live store: the old one itself, unlocked (and so migrated) once, or a new one of another password.
    std::string live_password = kOldPassword, live_code = kOldCode;
    if (c.target == Same) {
      fs::create_directories(home.app_data());
      for (const char* f : bk::kStoreFiles) fs::copy_file(kOldStore / f, home.app_data() / f);
      ASSERT_TRUE(run_invoke(home, {init(kOldPassword)}).replies.at(0).ok);
    } else {
      auto made = run_invoke(home, {init("andere-praxis-1")}).replies;
      ASSERT_TRUE(made.at(0).ok) << made[0].text;
      live_password = "andere-praxis-1";
      live_code = made[0].value["recovery_code"];
    }
    const auto before = live_files(home);

    nlohmann::json args = {{"backupPath", archive.string()}, {"password", kOldPassword}};
    if (c.with_code) args["recoveryCode"] = kOldCode;
    auto r = run_invoke(home, {call("restore_backup", args)}).replies;
    ASSERT_EQ(r.size(), 1u);
    if (!c.restores) {
      ASSERT_FALSE(r[0].ok);
      EXPECT_EQ(r[0].value["type"], "Validation");
      EXPECT_NE(r[0].text.find(kCodeNeeded), std::string::npos) << r[0].text;
      EXPECT_EQ(live_files(home), before);
      EXPECT_TRUE(files_in(home.path() / "Documents/Velmoran/Backups", "velmoran-prerestore-").empty());
      // The live store's own code still works.
      auto after = run_invoke(home, {reset(live_code, "neu-geheim-9"), init("neu-geheim-9")}).replies;
      for (const auto& x : after) EXPECT_TRUE(x.ok) << x.text;
      continue;
    }
    ASSERT_TRUE(r[0].ok) << r[0].text;
    // The old store's code sets a new password for the restored store and opens it.
    auto after = run_invoke(home, {reset(kOldCode, "neu-geheim-9"), init("neu-geheim-9"), call("get_patients", {})},
                            {"--no-exit"})
                     .replies;
    ASSERT_EQ(after.size(), 3u);
    for (const auto& x : after) ASSERT_TRUE(x.ok) << x.text;
    ASSERT_EQ(after[2].value.size(), 1u);
    EXPECT_EQ(after[2].value[0]["name"], "Agathe Altbestand");
    // An unproven file was not put in place.
    if (&c.recovery_key != &own) {
      EXPECT_NE(read_file(home.app_data() / "recovery.key"), c.recovery_key);
    }
  }
}

}  // namespace restore_secrets_test
