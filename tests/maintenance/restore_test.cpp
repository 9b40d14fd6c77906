/*
 * Checks what a restore does to a live installation, both when it succeeds and when it is refused.
 * Some tests use the Home fixture and call the restore in-process with small prepared sets, while
 * others send commands to the program through run_invoke and read the replies, which come back in
 * call order and are therefore checked by index. Either way the pattern is the same: set up live
 * files, restore an archive, then compare the live files. Many tests also look at the safety
 * backup, which a restore makes of the current data before replacing it, and at whether the
 * database is locked afterwards.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>

#include "maintenance/backup_fixture.hpp"
#include "commands/backup/archive.hpp"
#include "commands/backup/automatic.hpp"
#include "commands/backup/backup.hpp"
#include "db/database_state.hpp"
#include "host/application.hpp"
#include "helpers/invoke.hpp"
#include "helpers/temp_dir.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace restore_test {

using namespace backup_test;
using namespace backup_test::names;
using velmoran::test::run_invoke;
using velmoran::test::TempHome;

namespace {
const std::string kDone = "Backup restored successfully. Please unlock the database to continue.";
// Folds success and failure into one string, so a comparison with kDone prints the error's text
// when a restore fails unexpectedly.
std::string outcome(const velmoran::Result<std::string>& r) { return r ? *r : r.error().to_string(); }
}  // namespace

// Real installation: the restored files open with the password of the backup's time.
TEST(Restore, BringsBackTheOldPasswordAndLocks) {
  TempHome home;
  // Safety backups go to this default folder. The test's own backup goes to "mine" instead, so the
  // listing and the count further down see nothing but the safety copy.
  const fs::path backups = home.path() / "Documents/Velmoran/Backups";
  // The backup is made before the password changes, so its password.key still belongs to the old
  // password while the live one already needs the new one.
  auto first =
      run_invoke(home,
                 {R"(["init_database",{"password":"alt-geheim-1"}])",
                  call("create_backup", {{"backupDir", (home.path() / "mine").string()}}),
                  R"(["change_database_password",{"oldPassword":"alt-geheim-1","newPassword":"neu-geheim-2"}])"},
                 {"--no-exit"})
          .replies;
  ASSERT_EQ(first.size(), 3u);
  for (const auto& x : first) ASSERT_TRUE(x.ok) << x.text;
  const std::string archive = first[1].value["path"];

  const fs::path bad = home.path() / "bad.zip";
  // The one-letter contents do not matter: the missing password.key is reported before they are
  // looked at.
  write_raw_zip(bad, {stored("velmoran.db", "x"), stored("recovery.key", "y")});
  // One run for all nine calls, because the lock state lives in the program. Reply 2 shows it
  // after the refused archive, reply 4 after the successful restore, and the last two try both
  // passwords on the restored files.
  auto r = run_invoke(
               home,
               {R"(["init_database",{"password":"neu-geheim-2"}])",
                call("restore_backup", {{"backupPath", bad.string()}, {"password", "alt-geheim-1"}}),
                R"(["is_database_initialized",{}])",
                call("restore_backup", {{"backupPath", archive}, {"password", "alt-geheim-1"}}),
                R"(["is_database_initialized",{}])", R"(["get_patients",{}])", R"(["list_backups",{}])",
                R"(["init_database",{"password":"neu-geheim-2"}])", R"(["init_database",{"password":"alt-geheim-1"}])"},
               {"--no-exit"})
               .replies;
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[1].text, R"({"details":"Backup missing password.key","type":"Validation"})");
  EXPECT_EQ(r[2].text, "true");  // a refused archive leaves the database unlocked
  ASSERT_TRUE(r[3].ok) << r[3].text;
  EXPECT_EQ(r[3].value, kDone);
  EXPECT_EQ(r[4].text, "false");
  // Patient data is out of reach until someone unlocks the restored database, even though this
  // same run had it open before.
  EXPECT_EQ(r[5].value["type"], "DatabaseNotInitialized");
  // The safety backup is listed, so that the restore can be undone from the page.
  ASSERT_EQ(r[6].value.size(), 1u) << r[6].text;
  EXPECT_TRUE(r[6].value[0]["filename"].get<std::string>().starts_with("velmoran-prerestore-")) << r[6].text;
  // The password that opened the live store at the start of this run no longer fits, which proves
  // that password.key was replaced along with the database.
  EXPECT_EQ(r[7].text, R"({"type":"WrongPassword"})");
  EXPECT_TRUE(r[8].ok) << r[8].text;

  const auto safety = files_in(backups, "velmoran-prerestore-");
  ASSERT_EQ(safety.size(), 1u);
  EXPECT_EQ(read_zip(safety[0]).size(), 3u);
  EXPECT_FALSE(fs::exists(home.app_data() / ".restore_temp"));
  const std::string log = read_file(home.app_data() / "logs/velmoran.log");
  EXPECT_NE(log.find("Pre-restore backup created: " + safety[0].filename().string()), std::string::npos);
  EXPECT_NE(log.find("Backup validation successful, proceeding with restore"), std::string::npos);
}

TEST(Restore, RefusedArchivesChangeNothing) {
  // The same Home serves every case below. Each archive starts from good_entries and is spoilt in
  // one place, so the error can be traced to that one change.
  Home h;
  write_file(h.dir.path() / "plain.zip", "not an archive");
  write_file(h.dir.path() / "upper.ZIP", "x");
  write_file(h.dir.path() / "b.zip.bak", "x");
  auto wrong_crc = good_entries();
  // Flips the lowest bit of the declared checksum. The data itself is intact, so only a reader
  // that verifies the checksum notices.
  wrong_crc[1].crc ^= 1;
  auto padded = good_entries();
  padded[0].size -= 3;  // holds more than it declares
  auto short_entry = good_entries();
  // The opposite of padded: the entry declares 100 bytes more than it holds.
  short_entry[2].size += 100;
  auto encrypted = good_entries();
  // Bit 0 of a ZIP entry's flags marks it as encrypted. Such an entry counts as absent, so the
  // expected message is "Backup missing password.key".
  encrypted[1].flags = 1;
  auto huge = good_entries();
  // A megabyte of one letter packs into very little, and the entry declares 1000 bytes. Decoding
  // has to stop at the declared size instead of trusting the stream to end there.
  huge[0] = zstd_entry("velmoran.db", std::string(1 << 20, 'a'));
  huge[0].size = 1000;  // a bomb: decodes to far more than declared
  auto broken_zstd = good_entries();
  broken_zstd[0] = zstd_entry("velmoran.db", real_set("restored database").db);
  // Cuts the end off the zstd frame, so decoding runs out of input before the frame is complete.
  broken_zstd[0].payload.resize(broken_zstd[0].payload.size() - 4);
  auto no_db = good_entries();
  no_db.erase(no_db.begin());
  auto wrong_case = good_entries();
  // Entry names are compared with their case, so this one does not count as password.key.
  wrong_case[1].name = "Password.key";
  auto empty_db = good_entries();
  empty_db[0] = stored("velmoran.db", "");
  auto link = good_entries();
  link[1] = stored("password.key", "/etc/passwd");
  // The octal mode holds the Unix file type for a symbolic link (0120000) and the permissions
  // 0777. The entry's content is then the link's target, so unpacking it as a link would point
  // password.key outside the store.
  link[1].mode = 0120777;
  auto part_page = good_entries();
  // 4196 bytes, one page and a bit: a database file consists of whole pages, so the length alone
  // gives it away.
  part_page[2] = stored("recovery.key", std::string(4096 + 100, 'r'));
  auto garbage = good_entries();
  garbage[0] = stored("velmoran.db", "this is no database at all");

  struct Case {
    std::string label;
    fs::path path;
    AppError::Kind kind;
    std::string details;  // exact, or a prefix when it ends with '*'
  } cases[] = {
      {"missing", h.dir.path() / "none.zip", AppError::Kind::FileSystem, "Backup file does not exist"},
      {"upper case", h.dir.path() / "upper.ZIP", AppError::Kind::Validation, "Only .zip backup files are supported"},
      {"bak", h.dir.path() / "b.zip.bak", AppError::Kind::Validation, "Only .zip backup files are supported"},
      {"text", h.dir.path() / "plain.zip", AppError::Kind::FileSystem, "ZIP error: *"},
      {"no db", h.zip("nodb.zip", no_db), AppError::Kind::Validation, "Backup missing velmoran.db"},
      {"case", h.zip("case.zip", wrong_case), AppError::Kind::Validation, "Backup missing password.key"},
      {"encrypted", h.zip("enc.zip", encrypted), AppError::Kind::Validation, "Backup missing password.key"},
      {"empty", h.zip("empty.zip", empty_db), AppError::Kind::Validation, "Backup file velmoran.db is empty"},
      {"link", h.zip("link.zip", link), AppError::Kind::Validation,
       "Der Eintrag password.key der Sicherung ist keine gewöhnliche Datei"},
      {"part page", h.zip("part.zip", part_page), AppError::Kind::Validation,
       "Der Eintrag recovery.key der Sicherung ist keine Datenbankdatei. Es wurde nichts verändert."},
      {"garbage", h.zip("garbage.zip", garbage), AppError::Kind::Validation,
       "Der Eintrag velmoran.db der Sicherung ist keine Datenbankdatei. Es wurde nichts verändert."},
      {"crc", h.zip("crc.zip", wrong_crc), AppError::Kind::FileSystem, "*"},
      {"padded", h.zip("padded.zip", padded), AppError::Kind::FileSystem, "*"},
      {"short", h.zip("short.zip", short_entry), AppError::Kind::FileSystem, "*"},
      {"bomb", h.zip("bomb.zip", huge), AppError::Kind::FileSystem, "Backup entry velmoran.db holds more*"},
      {"cut zstd", h.zip("cut.zip", broken_zstd), AppError::Kind::FileSystem, "*"},
  };
  for (const auto& c : cases) {
    auto r = h.restore(c.path);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind(), c.kind) << c.label << ": " << r.error().to_string();
    // "ZIP error: *" asks for the prefix before the star. A lone "*" leaves an empty prefix, which
    // matches any text, so in those cases just the error's kind is checked.
    if (c.details.ends_with('*'))
      EXPECT_TRUE(r.error().details().starts_with(c.details.substr(0, c.details.size() - 1))) << c.label;
    else
      EXPECT_EQ(r.error().details(), c.details) << c.label;
    // Checked inside the loop, so the first case to touch the live files fails here and not some
    // later one.
    EXPECT_TRUE(h.live_unchanged());
    EXPECT_FALSE(fs::exists(h.data / ".restore_temp")) << c.label;
  }
  // The folder is created when a backup is first written to it, so its absence shows that the
  // refusals came before that step.
  EXPECT_FALSE(fs::exists(h.backups));  // nothing got as far as a safety backup
}

TEST(Restore, NamesInTheArchiveNeverBecomePaths) {
  Home h;
  auto entries = good_entries();
  // Both inserts go to the front and the two below to the back, so the stray names surround the
  // real ones. They are ignored, not refused: the restore still succeeds with the three exact
  // names.
  entries.insert(entries.begin(), stored("../velmoran.db", "evil"));
  entries.insert(entries.begin(), stored("../../escaped.txt", "evil"));
  entries.push_back(stored("/tmp/velmoran-absolute-escape.txt", "evil"));
  entries.push_back(stored("sub/recovery.key", "evil"));
  const fs::path p = h.zip("traversal.zip", entries);
  ASSERT_EQ(outcome(h.restore(p)), kDone);
  EXPECT_TRUE(h.live_restored());
  EXPECT_FALSE(fs::exists(h.data.parent_path() / "velmoran.db"));
  EXPECT_FALSE(fs::exists(h.data.parent_path().parent_path() / "escaped.txt"));
  // Joining an absolute name to a directory with std::filesystem drops the directory, so such an
  // entry would land at exactly this path if its name were used.
  EXPECT_FALSE(fs::exists("/tmp/velmoran-absolute-escape.txt"));
  EXPECT_FALSE(fs::exists(h.data / "sub"));
}

TEST(Restore, ZstdDeflateAndLeftovers) {
  Home h;
  // A leftover of an interrupted restore and a journal of the old database.
  fs::create_directories(h.data / ".restore_temp");
  // If this leftover were taken for the unpacked database, live_restored below would find "stale"
  // instead of the archive's data.
  write_file(h.data / ".restore_temp/velmoran.db", "stale");
  // (finished: a zeroed header; a live one refuses the restore, see the crash tests)
  write_file(h.data / "velmoran.db-journal", std::string(8, '\0') + "old journal");
  auto entries = good_entries();
  // Just the database is packed with zstd, so one archive mixes compression methods and the reader
  // has to choose per entry.
  entries[0] = zstd_entry("velmoran.db", real_set("restored database").db);
  ASSERT_EQ(outcome(h.restore(h.zip("zstd.zip", entries))), kDone);
  EXPECT_TRUE(h.live_restored());
  EXPECT_FALSE(fs::exists(h.data / "velmoran.db-journal"));
  EXPECT_FALSE(fs::exists(h.data / ".restore_temp"));

  // Our own archives (Deflate) round-trip; the safety backup holds what was live.
  const auto safety = files_in(h.backups, "velmoran-prerestore-");
  ASSERT_EQ(safety.size(), 1u);
  EXPECT_EQ(read_zip(safety[0])[0].data, real_set("live database").db);
  // Restoring the safety backup undoes the restore. It makes a safety copy of its own first, this
  // time of the "restored database" set.
  ASSERT_EQ(outcome(h.restore(safety[0])), kDone);
  EXPECT_TRUE(h.live_holds(real_set("live database")));
  // That second restore, within the same second or not, keeps its own safety copy
  // beside the first: neither state is lost.
  std::vector<std::string> kept;
  for (const auto& p : files_in(h.backups, "velmoran-prerestore-")) {
    const auto entries = read_zip(p);
    kept.push_back(label_of(entries.at(0).data, entries.at(1).data));
  }
  // Sorted, so the check does not depend on the order in which files_in returns the two archives.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"live database", "restored database"}));
}

TEST(Restore, WithoutDatabaseNoSafetyBackup) {
  Home h;
  // With the three live files gone there is nothing to save, so a missing safety backup must not
  // count as a failure here.
  for (const char* f : {"velmoran.db", "password.key", "recovery.key"}) fs::remove(h.data / f);
  ASSERT_EQ(outcome(h.restore(h.zip("a.zip", good_entries()))), kDone);
  EXPECT_TRUE(h.live_restored());
  EXPECT_TRUE(files_in(h.backups, "velmoran-prerestore-").empty());
}

TEST(Restore, FailedReplaceRollsBack) {
  Home h;
  fs::remove(h.data / "recovery.key");
  // A file cannot be renamed over a directory, so the replacement fails at recovery.key after
  // velmoran.db and password.key have been swapped in. That makes the two comparisons below a test
  // of the rollback.
  fs::create_directories(h.data / "recovery.key/occupied");  // the last rename cannot replace this
  auto r = h.restore(h.zip("a.zip", good_entries()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::FileSystem);
  EXPECT_EQ(read_file(h.data / "velmoran.db"), real_set("live database").db);
  EXPECT_EQ(read_file(h.data / "password.key"), real_set("live database").password_key);
  EXPECT_TRUE(fs::is_directory(h.data / "recovery.key/occupied"));
}

TEST(Restore, BrokenLockRefusesBeforeTouchingFiles) {
  Home h;
  // Marks the shared state as broken before the restore. The exact error is compared, so a refusal
  // for another reason, such as a bad archive, would not pass.
  h.state.mark_broken();
  auto r = h.restore(h.zip("a.zip", good_entries()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::database_lock_failed());
  EXPECT_TRUE(h.live_unchanged());
}

TEST(Restore, WithoutDocumentsFolderNothingIsReplaced) {
  Home h;
  const fs::path archive = h.zip("a.zip", good_entries());
  // Without HOME the documents folder cannot be found, so there is no place for the safety backup.
  // The live files are still found, so the restore could replace them if it did not stop first.
  unsetenv("HOME");  // app data still resolves through XDG_DATA_HOME
  auto r = h.restore(archive);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::path_resolution("Failed to get documents dir: HOME is not set"));
  EXPECT_TRUE(h.live_unchanged());
  EXPECT_FALSE(*h.state.is_initialized());

  // Without a folder of its own choice, create_backup falls back to the documents folder and fails
  // for the same reason as the restore.
  auto made = bk::create_backup(h.app, std::nullopt);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().to_string(), "Failed to resolve path: Failed to get documents dir: HOME is not set");
  // No expectation follows: the test passes as long as the call comes back without throwing.
  bk::run_automatic_backup(h.app);  // logs and returns
}

// Without its safety backup a restore could destroy newer data with no copy left:
// when that backup cannot be written, the restore is refused and the live
// database stays as it was, unlocked.
TEST(Restore, RefusedWhenTheSafetyBackupCannotBeWritten) {
  TempHome home;
  // This patient is created after the backup, so the archive lacks it. Finding it at the end
  // proves that the newer data survived.
  const nlohmann::json patient = {{"name", "Neuer Patient"},
                                  {"geburtsdatum", "1980-04-01"},
                                  {"strasse", "Lindenweg 3"},
                                  {"plz", "10115"},
                                  {"ort", "Berlin"}};
  // An archive, then newer data that a restore of it would replace.
  auto first = run_invoke(home,
                          {R"(["init_database",{"password":"alt-geheim-1"}])",
                           call("create_backup", {{"backupDir", (home.path() / "mine").string()}}),
                           call("create_patient", {{"patient", patient}})},
                          {"--no-exit"})
                   .replies;
  ASSERT_EQ(first.size(), 3u);
  for (const auto& x : first) ASSERT_TRUE(x.ok) << x.text;
  const std::string archive = first[1].value["path"];
  const std::string key_before = read_file(home.app_data() / "password.key");

  // A backup folder no one can write into, not even root: a folder of /proc.
  const fs::path backups = home.path() / "Documents/Velmoran/Backups";
  // Creates just the parent folder: the symlink needs it to exist, but its own name must still be
  // free.
  fs::create_directories(backups.parent_path());
  fs::create_directory_symlink("/proc/self/fdinfo", backups);

  auto r = run_invoke(home,
                      {R"(["init_database",{"password":"alt-geheim-1"}])",
                       call("restore_backup", {{"backupPath", archive}, {"password", "alt-geheim-1"}}),
                       R"(["is_database_initialized",{}])", R"(["get_patients",{}])"},
                      {"--no-exit"})
               .replies;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_FALSE(r[1].ok);
  // The failed safety copy is reported as a broken rule and not as a file error, and the text
  // tells the user that nothing was changed.
  EXPECT_EQ(r[1].value["type"], "BusinessRule");
  EXPECT_EQ(r[1].value["details"],
            "Die Wiederherstellung wurde abgebrochen: Die Sicherheitskopie der aktuellen Daten konnte nicht erstellt "
            "werden. Es wurde nichts verändert.");
  EXPECT_EQ(r[2].text, "true");  // still unlocked
  ASSERT_TRUE(r[3].ok) << r[3].text;
  ASSERT_EQ(r[3].value.size(), 1u);
  EXPECT_EQ(r[3].value[0]["name"], "Neuer Patient");
  // The patient list vouches for the database. This comparison covers password.key, which could
  // have been swapped without the unlocked session noticing.
  EXPECT_EQ(read_file(home.app_data() / "password.key"), key_before);
  EXPECT_FALSE(fs::exists(home.app_data() / ".restore_temp"));
  const std::string log = read_file(home.app_data() / "logs/velmoran.log");
  EXPECT_NE(log.find("Failed to create pre-restore backup: "), std::string::npos);
}

// A broken installation is often the reason to restore: a missing key file is
// left out of the safety backup instead of stopping the restore.
TEST(Restore, SafetyBackupKeepsTheDatabaseWhenAKeyFileIsMissing) {
  Home h;
  fs::remove(h.data / "recovery.key");
  ASSERT_EQ(outcome(h.restore(h.zip("a.zip", good_entries()))), kDone);
  EXPECT_TRUE(h.live_restored());
  const auto safety = files_in(h.backups, "velmoran-prerestore-");
  ASSERT_EQ(safety.size(), 1u);
  const auto entries = read_zip(safety[0]);
  // read_zip still gives three entries: the missing recovery.key appears as an empty third one,
  // and the database stays at index 0.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].data, real_set("live database").db);
  EXPECT_EQ(entries[2].data, "");
}

namespace {
// Only the name varies between patients. The test below recognises by it which installation's
// database is open.
nlohmann::json patient_named(const std::string& name) {
  return {
      {"name", name}, {"geburtsdatum", "1975-02-03"}, {"strasse", "Am Markt 1"}, {"plz", "04109"}, {"ort", "Leipzig"}};
}
std::string unlock_with(const std::string& password) { return call("init_database", {{"password", password}}); }
}  // namespace

// An archive that another installation made (its own database, password and key
// files) restores here and opens with that installation's password; the safety
// copy the restore listed then brings back what was here before.
TEST(Restore, ArchiveOfAnotherInstallationAndItsSafetyCopy) {
  // Two separate homes, so that nothing but the archive passes from one installation to the other.
  TempHome other, home;
  auto made = run_invoke(other,
                         {unlock_with("andere-praxis-1"),
                          call("create_patient", {{"patient", patient_named("Aus der anderen Praxis")}}),
                          call("create_backup", {{"backupDir", (other.path() / "out").string()}})},
                         {"--no-exit"})
                  .replies;
  ASSERT_EQ(made.size(), 3u);
  for (const auto& x : made) ASSERT_TRUE(x.ok) << x.text;
  const std::string foreign = made[2].value["path"];
  ASSERT_TRUE(
      run_invoke(home,
                 {unlock_with("eigene-praxis-2"), call("create_patient", {{"patient", patient_named("Von hier")}})},
                 {"--no-exit"})
          .replies.at(1)
          .ok);

  // After the restore the installation's own password has to fail and the other one's has to work,
  // because password.key came with the archive.
  auto r = run_invoke(home,
                      {unlock_with("eigene-praxis-2"),
                       call("restore_backup", {{"backupPath", foreign}, {"password", "andere-praxis-1"}}),
                       unlock_with("eigene-praxis-2"), unlock_with("andere-praxis-1"), R"(["get_patients",{}])",
                       R"(["list_backups",{}])"},
                      {"--no-exit"})
               .replies;
  ASSERT_EQ(r.size(), 6u);
  ASSERT_TRUE(r[1].ok) << r[1].text;
  EXPECT_EQ(r[2].text, R"({"type":"WrongPassword"})");
  ASSERT_TRUE(r[3].ok) << r[3].text;
  ASSERT_EQ(r[4].value.size(), 1u) << r[4].text;
  EXPECT_EQ(r[4].value[0]["name"], "Aus der anderen Praxis");
  // The foreign archive lies in the other home's "out" folder, so the one backup listed here is
  // the safety copy. Its path is taken from the list, just as the page would get it.
  ASSERT_EQ(r[5].value.size(), 1u) << r[5].text;
  const std::string safety = r[5].value[0]["path"];
  EXPECT_TRUE(r[5].value[0]["filename"].get<std::string>().starts_with("velmoran-prerestore-")) << r[5].text;

  // The way back: the live store now needs the other installation's password, while the safety
  // copy needs the one that was valid here before. After the restore the two passwords change
  // places again.
  auto undo = run_invoke(home,
                         {unlock_with("andere-praxis-1"),
                          call("restore_backup", {{"backupPath", safety}, {"password", "eigene-praxis-2"}}),
                          unlock_with("andere-praxis-1"), unlock_with("eigene-praxis-2"), R"(["get_patients",{}])"},
                         {"--no-exit"})
                  .replies;
  ASSERT_EQ(undo.size(), 5u);
  ASSERT_TRUE(undo[1].ok) << undo[1].text;
  EXPECT_EQ(undo[2].text, R"({"type":"WrongPassword"})");
  ASSERT_TRUE(undo[3].ok) << undo[3].text;
  ASSERT_EQ(undo[4].value.size(), 1u) << undo[4].text;
  EXPECT_EQ(undo[4].value[0]["name"], "Von hier");
}

}  // namespace restore_test
