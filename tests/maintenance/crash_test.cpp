// Backups of a store that a kill -9 cut off in the middle of a write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "maintenance/backup_fixture.hpp"
#include "commands/backup/archive.hpp"
#include "crypto/keys.hpp"
#include "db/sqlite.hpp"
#include "db/unlock.hpp"
#include "helpers/invoke.hpp"

using namespace backup_test;
using namespace backup_test::names;
using velmoran::test::run_invoke;
using velmoran::test::TempHome;

namespace {

const std::string kPassword = "alt-geheim-1";
const std::string kInit = R"(["init_database",{"password":"alt-geheim-1"}])";

velmoran::db::Connection open_store(const TempHome& home) {
  auto key = velmoran::crypto::read_master_key(home.app_data() / "password.key", kPassword);
  EXPECT_TRUE(key);
  auto conn = velmoran::db::Connection::open(home.app_data() / "velmoran.db");
  EXPECT_TRUE(conn);
  EXPECT_TRUE(velmoran::db::init_connection(*conn, *key));
  return std::move(*conn);
}

velmoran::db::Connection open_store_after_init(const TempHome& home) {
  EXPECT_TRUE(run_invoke(home, {kInit}, {"--no-exit"}).replies.at(0).ok);
  return open_store(home);
}

fs::path backups_dir(const TempHome& home) { return home.path() / "Documents/Velmoran/Backups"; }

std::string probe_rows(const TempHome& home) {
  auto conn = open_store(home);
  std::string rows;
  sqlite3_exec(
      conn.handle(), "SELECT group_concat(x) FROM probe",
      [](void* out, int, char** v, char**) {
        *static_cast<std::string*>(out) = v[0] ? v[0] : "";
        return 0;
      },
      &rows, nullptr);
  return rows;
}

TEST(CrashBackup, HotJournalIsNeverBackedUpAsAWholeDatabase) {
  TempHome home;
  ASSERT_TRUE(open_store_after_init(home).exec("CREATE TABLE probe(x); INSERT INTO probe VALUES (1)"));
  auto early = run_invoke(home, {kInit, call("create_backup", {{"backupDir", (home.path() / "early").string()}})},
                          {"--no-exit"});
  ASSERT_TRUE(early.replies.at(1).ok) << early.replies[1].text;
  const std::string before = early.replies[1].value["path"];

  // A writer killed inside its transaction leaves the rollback journal behind.
  const pid_t child = ::fork();
  if (child == 0) {
    auto conn = open_store(home);
    // A small page cache spills the transaction into the database file before its commit.
    (void)conn.exec(
        "PRAGMA cache_size = 2; BEGIN; UPDATE probe SET x = 100; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
        "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO probe SELECT randomblob(1000) FROM n");
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(velmoran::commands::backup::has_hot_journal(home.app_data()));

  const std::string live_db = read_file(home.app_data() / "velmoran.db");
  auto locked = run_invoke(home, {call("create_backup", {{"backupDir", home.path().string()}}),
                                  call("restore_backup", {{"backupPath", before}, {"password", kPassword}})});
  ASSERT_EQ(locked.replies.size(), 2u);
  EXPECT_FALSE(locked.replies[0].ok);
  EXPECT_EQ(locked.replies[0].value["details"], velmoran::commands::backup::hot_journal_error().details());
  // Without a safety copy of the current state the restore is refused.
  EXPECT_FALSE(locked.replies[1].ok);
  EXPECT_NE(locked.replies[1].text.find("Wiederherstellung wurde abgebrochen"), std::string::npos)
      << locked.replies[1].text;
  EXPECT_EQ(read_file(home.app_data() / "velmoran.db"), live_db);
  EXPECT_TRUE(files_in(home.path(), "velmoran-backup-").empty());
  EXPECT_TRUE(files_in(backups_dir(home), "velmoran-backup-").empty());  // the exit backup was skipped
  EXPECT_NE(read_file(home.app_data() / "logs/velmoran.log").find("Automatic backup skipped"), std::string::npos);

  // One unlock rolls the journal back; the backup then holds exactly what was committed.
  auto unlocked =
      run_invoke(home, {kInit, call("create_backup", {{"backupDir", home.path().string()}})}, {"--no-exit"});
  ASSERT_EQ(unlocked.replies.size(), 2u);
  ASSERT_TRUE(unlocked.replies[1].ok) << unlocked.replies[1].text;
  const std::string made = unlocked.replies[1].value["path"];
  ASSERT_TRUE(open_store(home).exec("INSERT INTO probe VALUES (3)"));
  auto restored =
      run_invoke(home, {call("restore_backup", {{"backupPath", made}, {"password", kPassword}}), kInit}, {"--no-exit"});
  ASSERT_TRUE(restored.replies.at(0).ok) << restored.replies[0].text;
  ASSERT_TRUE(restored.replies.at(1).ok) << restored.replies[1].text;
  EXPECT_EQ(probe_rows(home), "1");
}

std::string init(const std::string& password) { return call("init_database", {{"password", password}}); }

// The last step of a run that a kill point stopped: no reply, killed.
void run_until_killed(const TempHome& home, const std::vector<std::string>& calls, const std::string& point) {
  auto run = run_invoke(home, calls, {"--no-exit"}, {"VELMORAN_STOP_AT=" + point});
  ASSERT_EQ(run.exit_code, -1) << point << ": " << run.stderr_text;
}

TEST(CrashRestore, KillAfterEachRenameLeavesOneWholeSet) {
  for (const std::string name : {"velmoran.db", "password.key", "recovery.key"}) {
    SCOPED_TRACE(name);
    TempHome home;
    auto first = run_invoke(home, {init("alt-geheim-1"), call("create_backup", {{"backupDir", home.path().string()}})},
                            {"--no-exit"});
    ASSERT_TRUE(first.replies.at(1).ok) << first.replies[1].text;
    const std::string old_code = first.replies[0].value["recovery_code"];
    const std::string archive = first.replies[1].value["path"];
    for (const char* f : {"velmoran.db", "password.key", "recovery.key"}) fs::remove(home.app_data() / f);
    ASSERT_TRUE(run_invoke(home, {init("neu-geheim-2")}, {"--no-exit"}).replies.at(0).ok);

    run_until_killed(
        home, {init("neu-geheim-2"), call("restore_backup", {{"backupPath", archive}, {"password", "alt-geheim-1"}})},
        std::string("restore-replaced-") + name);
    ASSERT_TRUE(fs::exists(home.app_data() / velmoran::commands::backup::kSwapMarker));

    // The next start completes the restored set: its password and its recovery code both open it.
    auto after = run_invoke(
        home,
        {init("neu-geheim-2"), init("alt-geheim-1"), call("lock_database", {}),
         call("reset_password_with_recovery_code", {{"recoveryCode", old_code}, {"newPassword", "drittes-geheim-3"}}),
         init("drittes-geheim-3")},
        {"--no-exit"});
    ASSERT_EQ(after.replies.size(), 5u);
    EXPECT_EQ(after.replies[0].value["type"], "WrongPassword");
    EXPECT_TRUE(after.replies[1].ok) << after.replies[1].text;
    EXPECT_TRUE(after.replies[3].ok) << after.replies[3].text;
    EXPECT_TRUE(after.replies[4].ok) << after.replies[4].text;
    EXPECT_FALSE(fs::exists(home.app_data() / velmoran::commands::backup::kSwapMarker));
    EXPECT_FALSE(fs::exists(home.app_data() / ".restore_temp"));
  }
}

// Every file in `dir` named like an archive is a whole one.
void expect_only_whole_archives(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("velmoran-") || !name.ends_with(".zip")) continue;
    EXPECT_GT(fs::file_size(e.path()), 0u) << name;
    const auto entries = read_zip(e.path());
    ASSERT_EQ(entries.size(), 3u) << name;
    EXPECT_EQ(entries[0].name, "velmoran.db") << name;
  }
}

// Files an archive write leaves beside its name ("….zip.XXXXXX" and libzip's own).
std::size_t archive_temporaries(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().find(".zip.") != std::string::npos) ++n;
  return n;
}

std::size_t patients(const TempHome& home, const std::string& password) {
  auto run = run_invoke(home, {init(password), call("get_patients", {})}, {"--no-exit"});
  EXPECT_TRUE(run.replies.at(0).ok) << run.replies[0].text;
  EXPECT_TRUE(run.replies.at(1).ok) << run.replies[1].text;
  return run.replies[1].value.size();
}

std::string new_patient(const std::string& name) {
  return call(
      "create_patient",
      {{"patient",
        {{"name", name}, {"geburtsdatum", "1970-01-02"}, {"strasse", "Weg 1"}, {"plz", "10115"}, {"ort", "Berlin"}}}});
}

TEST(CrashBackup, AKillAtEachStepLeavesNoPartialArchiveUnderItsName) {
  TempHome home;
  auto first = run_invoke(
      home, {init("alt-geheim-1"), new_patient("Erste"), call("create_backup", {{"backupDir", home.path().string()}})},
      {"--no-exit"});
  ASSERT_TRUE(first.replies.at(2).ok) << first.replies[2].text;
  const std::string archive = first.replies[2].value["path"];
  const fs::path dir = backups_dir(home);
  struct Way {
    const char* name;
    std::vector<std::string> calls;
    std::vector<std::string> flags;
  } ways[] = {
      {"manual backup", {call("create_backup", {})}, {"--no-exit"}},
      {"exit backup", {call("is_database_initialized", {})}, {}},
      {"safety copy of a restore",
       {call("restore_backup", {{"backupPath", archive}, {"password", "alt-geheim-1"}})},
       {"--no-exit"}},
  };
  for (const auto& way : ways) {
    for (const std::string point : {"backup-archive-created", "backup-archive-written", "backup-archive-placed"}) {
      SCOPED_TRACE(std::string(way.name) + " killed at " + point);
      auto run = run_invoke(home, way.calls, way.flags, {"VELMORAN_STOP_AT=" + point});
      ASSERT_EQ(run.exit_code, -1) << run.stderr_text;
      expect_only_whole_archives(dir);
      if (point != "backup-archive-placed") {
        EXPECT_GE(archive_temporaries(dir), 1u);
      }
      // The next start clears what the kill left and finds the store as it was.
      EXPECT_EQ(patients(home, "alt-geheim-1"), 1u);
      EXPECT_EQ(archive_temporaries(dir), 0u);
      expect_only_whole_archives(dir);
      EXPECT_FALSE(fs::exists(home.app_data() / ".restore_temp"));
    }
  }
  // A 0-byte archive under a final name (what earlier versions left) goes at start too.
  write_file(dir / "velmoran-backup-2026-01-06-14-03-22.zip", "");
  EXPECT_EQ(patients(home, "alt-geheim-1"), 1u);
  EXPECT_FALSE(fs::exists(dir / "velmoran-backup-2026-01-06-14-03-22.zip"));
  auto listed = run_invoke(home, {call("list_backups", {})}, {"--no-exit"});
  ASSERT_TRUE(listed.replies.at(0).ok);
  for (const auto& b : listed.replies[0].value) EXPECT_GT(b["size_bytes"].get<std::uint64_t>(), 0u);
}

TEST(CrashRestore, AKillBeforeTheSwapLeavesNothingAfterTheNextStart) {
  TempHome home;
  auto first = run_invoke(home,
                          {init("alt-geheim-1"), call("create_backup", {{"backupDir", home.path().string()}}),
                           new_patient("Nach der Sicherung")},
                          {"--no-exit"});
  ASSERT_TRUE(first.replies.at(1).ok) << first.replies[1].text;
  const std::string archive = first.replies[1].value["path"];
  const std::string restore = call("restore_backup", {{"backupPath", archive}, {"password", "alt-geheim-1"}});
  const fs::path unnamed_marker =
      home.app_data() / ("." + std::string(velmoran::commands::backup::kSwapMarker) + ".new");
  for (const std::string point :
       {"restore-extracted-velmoran.db", "restore-extracted-recovery.key", "restore-marker-unnamed"}) {
    SCOPED_TRACE(point);
    const std::string live_db = read_file(home.app_data() / "velmoran.db");
    run_until_killed(home, {restore}, point);
    EXPECT_TRUE(fs::exists(home.app_data() / ".restore_temp"));
    if (point == "restore-marker-unnamed") {
      EXPECT_TRUE(fs::exists(unnamed_marker));
    }

    EXPECT_EQ(patients(home, "alt-geheim-1"), 1u);  // the live store, untouched
    EXPECT_FALSE(fs::exists(home.app_data() / ".restore_temp"));
    EXPECT_FALSE(fs::exists(unnamed_marker));
    EXPECT_FALSE(fs::exists(home.app_data() / velmoran::commands::backup::kSwapMarker));
  }
  // Once the marker has its name the next start completes the swap instead.
  run_until_killed(home, {restore}, "restore-marker-written");
  EXPECT_EQ(patients(home, "alt-geheim-1"), 0u);
  EXPECT_FALSE(fs::exists(home.app_data() / ".restore_temp"));
  EXPECT_FALSE(fs::exists(home.app_data() / velmoran::commands::backup::kSwapMarker));
}

TEST(CrashCreation, KillAtEachStepStillCreatesAWorkingDatabase) {
  for (const std::string point : {"create-key-files-written", "create-database-file-made", "create-database-ready"}) {
    SCOPED_TRACE(point);
    TempHome home;
    run_until_killed(home, {init("alt-geheim-1")}, point);

    auto next = run_invoke(
        home, {init("neu-geheim-2"), call("lock_database", {}), init("neu-geheim-2"), call("get_patients", {})},
        {"--no-exit"});
    ASSERT_EQ(next.replies.size(), 4u);
    ASSERT_TRUE(next.replies[0].ok) << next.replies[0].text;
    EXPECT_TRUE(next.replies[0].value["recovery_code"].is_string()) << next.replies[0].text;
    EXPECT_TRUE(next.replies[2].ok) << next.replies[2].text;
    EXPECT_TRUE(next.replies[2].value["recovery_code"].is_null());
    EXPECT_TRUE(next.replies[3].ok) << next.replies[3].text;
    EXPECT_FALSE(fs::exists(home.app_data() / "creating.marker"));
    EXPECT_FALSE(files_in(home.app_data(), "unfinished-creation-").empty());
  }
}

// A kill after the store is whole but before its recovery code reached the page,
// or while a new code replaces one never shown: the next unlock shows a code that
// works, and the unlock after that shows none.
TEST(CrashCreation, TheNextUnlockShowsAWorkingRecoveryCodeUntilOneWasDelivered) {
  struct Kill {
    const char* point;
    std::vector<std::string> calls;  // the run the kill cuts off
  } kills[] = {
      {"create-code-pending", {init("alt-geheim-1")}},
      {"recovery-key-next-digest", {init("alt-geheim-1")}},
      {"recovery-key-replaced", {init("alt-geheim-1")}},
  };
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.point);
    TempHome home;
    if (std::string(kill.point) != "create-code-pending")
      run_until_killed(home, {init("alt-geheim-1")}, "create-code-pending");  // a code never shown
    run_until_killed(home, kill.calls, kill.point);
    EXPECT_FALSE(fs::exists(home.app_data() / "creating.marker"));

    auto next = run_invoke(home,
                           {init("alt-geheim-1"), call("lock_database", {}), init("alt-geheim-1"),
                            call("create_backup", {{"backupDir", home.path().string()}})},
                           {"--no-exit"});
    ASSERT_EQ(next.replies.size(), 4u) << next.stderr_text;
    ASSERT_TRUE(next.replies[0].ok) << next.replies[0].text;
    ASSERT_TRUE(next.replies[0].value["recovery_code"].is_string()) << next.replies[0].text;
    const std::string code = next.replies[0].value["recovery_code"];
    ASSERT_TRUE(next.replies[2].ok) << next.replies[2].text;
    EXPECT_TRUE(next.replies[2].value["recovery_code"].is_null()) << next.replies[2].text;
    EXPECT_FALSE(fs::exists(home.app_data() / "recovery-code.pending"));
    EXPECT_FALSE(fs::exists(home.app_data() / "recovery.key.new"));

    // The code shown opens recovery.key, and the backup made after it restores.
    ASSERT_TRUE(next.replies[3].ok) << next.replies[3].text;
    auto later = run_invoke(
        home,
        {call("reset_password_with_recovery_code", {{"recoveryCode", code}, {"newPassword", "neu-geheim-2"}}),
         init("neu-geheim-2"), call("lock_database", {}),
         call("restore_backup", {{"backupPath", next.replies[3].value["path"]}, {"password", "alt-geheim-1"}})},
        {"--no-exit"});
    ASSERT_EQ(later.replies.size(), 4u) << later.stderr_text;
    EXPECT_TRUE(later.replies[0].ok) << later.replies[0].text;
    EXPECT_TRUE(later.replies[1].ok) << later.replies[1].text;
    EXPECT_TRUE(later.replies[1].value["recovery_code"].is_null());
    EXPECT_TRUE(later.replies[3].ok) << later.replies[3].text;
  }
}

// Two processes on one store tear its backups: while one test tool runs, a second
// velmoran-invoke or test server on the same data folder refuses to start.
TEST(ToolLock, SecondToolOnTheSameDataFolderIsRefused) {
  using velmoran::test::RunningTool;
  TempHome home;
  const std::string refusal = "another Velmoran process uses " + home.app_data().string();
  const std::string probe = R"(["get_database_path",{}])";
  {
    RunningTool first(home, "velmoran-invoke", {"--quiet-log", "--no-exit"});
    first.send(probe);
    ASSERT_TRUE(first.read_line().starts_with("resolve ")) << first.stderr_text();  // it runs and holds the lock
    auto second = run_invoke(home, {probe}, {"--no-exit"});
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_TRUE(second.replies.empty());
    EXPECT_NE(second.stderr_text.find(refusal), std::string::npos) << second.stderr_text;
    RunningTool server(home, "velmoran-testserver");
    EXPECT_EQ(server.finish(), 1);
    EXPECT_NE(server.stderr_text().find(refusal), std::string::npos) << server.stderr_text();
    first.send(probe);  // the first one was not disturbed
    EXPECT_TRUE(first.read_line().starts_with("resolve "));
    EXPECT_EQ(first.finish(), 0) << first.stderr_text();
  }
  {
    RunningTool server(home, "velmoran-testserver");
    ASSERT_TRUE(server.read_line().starts_with("velmoran-testserver listening ")) << server.stderr_text();
    RunningTool second(home, "velmoran-testserver");
    EXPECT_EQ(second.finish(), 1);
    EXPECT_NE(second.stderr_text().find(refusal), std::string::npos) << second.stderr_text();
    auto invoke = run_invoke(home, {probe}, {"--no-exit"});
    EXPECT_EQ(invoke.exit_code, 1);
    EXPECT_NE(invoke.stderr_text.find(refusal), std::string::npos) << invoke.stderr_text;
    EXPECT_EQ(server.finish(), 0) << server.stderr_text();
  }
  // Once they are gone the data folder is free again.
  EXPECT_EQ(run_invoke(home, {probe}, {"--no-exit"}).exit_code, 0);
}

}  // namespace
