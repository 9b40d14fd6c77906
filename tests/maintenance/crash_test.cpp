// Backups of a store that a kill -9 cut off in the middle of a write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "maintenance/backup_fixture.hpp"
#include "commands/backup/archive.hpp"
#include "crypto/keys.hpp"
#include "db/sqlite.hpp"
#include "db/unlock.hpp"
#include "helpers/fixed_now.hpp"
#include "helpers/invoke.hpp"
#include "helpers/kill_tracer.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace crash_test {

using namespace backup_test;
using namespace backup_test::names;
using velmoran::test::CountFrom;
using velmoran::test::InvokeRun;
using velmoran::test::kill_tracer_unavailable;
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

// How much of the check below goes through the program. For the named kill points
// all of it. The sweep over every file change starts the program once, for the
// next unlock, and reads the rest from the files: whether an unlock shows a code is
// whether recovery-code.pending is there, and a reset with the code opens
// recovery.key and keys the store with its master key (`files`). Where the next
// unlock made a new store of none of the killed run's files, what its code opens
// depends on the creation alone and not on the kill: the sweep reads it once and
// otherwise stops at the next unlock (`next_unlock`). Each start of the program and
// each opening of a key file costs a key derivation or more, and the sweep's
// hundreds of kills took three quarters of the C++ tests' time with three starts each.
enum class Through { program, files, next_unlock };

// What a kill in the first creation of a store may leave, after the next run: its
// unlock with `password` ends with a working store whose recovery code was shown.
// `shown` is the code of the killed run when its reply got out: the next unlock then
// shows a new one (the code counts as shown once the reply was delivered) or none;
// without it the next unlock shows a code. The unlock after that shows none, and the
// code shown last opens recovery.key, whose master key opens the store. `backup`: a
// backup made after the unlock, when asked for.
void expect_a_working_store_whose_code_was_shown(const TempHome& home, const std::string& password,
                                                 const std::optional<std::string>& shown = std::nullopt,
                                                 Through through = Through::program, std::string* backup = nullptr) {
  std::vector<std::string> calls = {init(password)};
  if (through == Through::program) calls.insert(calls.end(), {call("lock_database", {}), init(password)});
  calls.push_back(call("get_patients", {}));
  if (backup) calls.push_back(call("create_backup", {{"backupDir", home.path().string()}}));
  auto next = run_invoke(home, calls, {"--no-exit"});
  ASSERT_EQ(next.replies.size(), calls.size()) << next.stderr_text;
  for (const auto& reply : next.replies) ASSERT_TRUE(reply.ok) << reply.text;
  const auto& code_now = next.replies[0].value["recovery_code"];
  if (!shown) {
    ASSERT_TRUE(code_now.is_string()) << next.replies[0].text;
  }
  const std::string code = code_now.is_string() ? code_now.get<std::string>() : *shown;
  if (through == Through::program) {
    EXPECT_TRUE(next.replies[2].value["recovery_code"].is_null()) << next.replies[2].text;
  }
  if (backup) *backup = next.replies.back().value["path"];
  for (const char* left : {"creating.marker", "recovery-code.pending", "recovery.key.new"})
    EXPECT_FALSE(fs::exists(home.app_data() / left)) << left;

  if (through == Through::next_unlock) return;
  if (through == Through::files) {
    auto key = velmoran::crypto::read_master_key(home.app_data() / "recovery.key", code);
    ASSERT_TRUE(key) << "recovery.key does not open with the code shown";
    auto store = velmoran::db::Connection::open(home.app_data() / "velmoran.db");
    ASSERT_TRUE(store);
    ASSERT_TRUE(velmoran::db::init_connection(*store, *key));
    EXPECT_TRUE(store->exec("SELECT count(*) FROM patients")) << "the master key of recovery.key opens no store";
    return;
  }
  // The code shown opens recovery.key.
  auto later = run_invoke(
      home,
      {call("reset_password_with_recovery_code", {{"recoveryCode", code}, {"newPassword", "dritt-geheim-3"}}),
       init("dritt-geheim-3")},
      {"--no-exit"});
  ASSERT_EQ(later.replies.size(), 2u) << later.stderr_text;
  EXPECT_TRUE(later.replies[0].ok) << later.replies[0].text;
  EXPECT_TRUE(later.replies[1].ok) << later.replies[1].text;
  EXPECT_TRUE(later.replies[1].value["recovery_code"].is_null()) << later.replies[1].text;
}

// A kill before the set is whole leaves nothing of the user's: the next creation,
// with any password, sets the files aside and starts afresh.
TEST(CrashCreation, KillAtEachStepStillCreatesAWorkingDatabase) {
  const auto now = velmoran::test::fixed_now("2031-03-04T05:06:07");  // names the folder set aside
  for (const std::string point : {"create-key-files-written", "create-database-file-made", "create-database-ready"}) {
    SCOPED_TRACE(point);
    TempHome home;
    run_until_killed(home, {init("alt-geheim-1")}, point);
    expect_a_working_store_whose_code_was_shown(home, "neu-geheim-2");
    EXPECT_EQ(files_in(home.app_data(), "unfinished-creation-"),
              std::vector<fs::path>{home.app_data() / "unfinished-creation-2031-03-04-05-06-07"});
  }
}

// A kill after the store is whole but before its recovery code reached the page,
// or while a new code replaces one never shown: the next unlock shows a code that
// works, and the unlock after that shows none.
TEST(CrashCreation, TheNextUnlockShowsAWorkingRecoveryCodeUntilOneWasDelivered) {
  for (const char* point : {"create-code-pending", "recovery-key-next-digest", "recovery-key-replaced"}) {
    SCOPED_TRACE(point);
    TempHome home;
    if (std::string(point) != "create-code-pending")
      run_until_killed(home, {init("alt-geheim-1")}, "create-code-pending");  // a code never shown
    run_until_killed(home, {init("alt-geheim-1")}, point);
    EXPECT_FALSE(fs::exists(home.app_data() / "creating.marker"));
    std::string backup;
    expect_a_working_store_whose_code_was_shown(home, "alt-geheim-1", std::nullopt, Through::program, &backup);
    if (::testing::Test::HasFatalFailure()) continue;
    // The backup made after it restores.
    auto restored = run_invoke(home, {call("restore_backup", {{"backupPath", backup}, {"password", "alt-geheim-1"}})},
                               {"--no-exit"});
    ASSERT_EQ(restored.replies.size(), 1u) << restored.stderr_text;
    EXPECT_TRUE(restored.replies[0].ok) << restored.replies[0].text;
  }
}

// The cores this process may run on.
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The failures reported in the calling thread so far: each worker of a sweep tells
// its kills that held from those that did not.
struct FailuresByThread : ::testing::EmptyTestEventListener {
  static inline thread_local int count = 0;
  void OnTestPartResult(const ::testing::TestPartResult& r) override { count += r.failed() ? 1 : 0; }
};

// A copy of the folder `from` at `to`, with the modes and times of what it holds.
void copy_tree(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    const fs::path dest = to / fs::relative(e.path(), from);
    if (e.is_symlink())
      fs::copy_symlink(e.path(), dest);
    else if (e.is_directory())
      fs::create_directory(dest);
    else
      fs::copy_file(e.path(), dest);
  }
  // Folders last: what was copied into one changed its time.
  std::vector<fs::path> all = {from};
  for (const auto& e : fs::recursive_directory_iterator(from)) all.push_back(e.path());
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    struct stat st {};
    if (::lstat(it->c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    const fs::path dest = *it == from ? to : to / fs::relative(*it, from);
    ::chmod(dest.c_str(), st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, dest.c_str(), times, 0);
  }
}

// What a kill before one call of the first creation leaves: the home as it was
// then, and the replies written by then.
struct LeftByAKill {
  std::size_t n = 0;
  std::string call;
  std::unique_ptr<TempHome> home;
  InvokeRun output;
};

// The same at every system call that changes a file, from the program's start: one
// first creation is held before each of them, and what a kill there leaves (every
// call before it done, none after) is copied aside. Until the creation marker
// becomes the pending code the set holds nothing of the user's, and the next
// creation starts afresh with a new password; from then on the store is the user's
// and opens with the password it was made with, and is never set aside. One run
// stands for all the kills: a killed run derives the same keys as far as its kill
// and would cost as much again as the check after it. As many workers as the
// machine has cores (three at least, as a check also waits for its files) share
// the checks.
TEST(CrashCreation, AKillAtEveryFileChangeStillEndsWithAWorkingStoreWhoseCodeWasShown) {
  if (const std::string why = kill_tracer_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::string> first = {init("alt-geheim-1")};
  const auto made_the_users = [](const std::string& c) {
    return c.find("/creating.marker -> ") != std::string::npos && c.ends_with("/recovery-code.pending");
  };
  std::vector<LeftByAKill> states;
  TempHome traced_home;
  auto whole =
      velmoran::test::run_invoke_traced_each(traced_home, first, {"--no-exit"}, CountFrom::program_start,
                                             [&](std::size_t n, const std::string& at, const InvokeRun& so_far) {
                                               LeftByAKill left{n, at, std::make_unique<TempHome>(), so_far};
                                               copy_tree(traced_home.path(), left.home->path());
                                               states.push_back(std::move(left));
                                             });
  ASSERT_EQ(whole.run.replies.size(), 1u) << whole.run.stderr_text;
  ASSERT_TRUE(whole.run.replies[0].ok) << whole.run.replies[0].text;
  ASSERT_TRUE(whole.run.replies[0].value["recovery_code"].is_string()) << whole.run.replies[0].text;
  EXPECT_EQ(whole.run.exit_code, 0);
  const std::vector<std::string>& listed = whole.calls;
  ASSERT_EQ(std::count_if(listed.begin(), listed.end(), made_the_users), 1);
  const std::size_t total = listed.size();
  ASSERT_EQ(states.size(), total);

  std::atomic<bool> new_store_read{false};  // the files of a new store after a kill read once
  std::vector<char> outcomes(total, 0);     // whether each check held (not bits: the workers write them at once)
  const auto check = [&](std::size_t i) {
    const int before = FailuresByThread::count;
    const LeftByAKill& left = states[i];
    const TempHome& home = *left.home;
    SCOPED_TRACE("the first creation killed before call " + std::to_string(left.n) + "/" + std::to_string(total) +
                 ": " + left.call);
    const bool users = std::any_of(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(i), made_the_users);
    // The set's files as the kill left them: a new store takes up none of them.
    std::map<std::string, std::string> kept;
    for (const char* name : {"velmoran.db", "password.key", "recovery.key"})
      if (!users && fs::exists(home.app_data() / name)) kept[name] = read_file(home.app_data() / name);
    std::optional<std::string> shown;
    if (!left.output.replies.empty()) {
      EXPECT_TRUE(users) << "a reply before the store was whole";
      ASSERT_TRUE(left.output.replies[0].value["recovery_code"].is_string()) << left.output.replies[0].text;
      shown = left.output.replies[0].value["recovery_code"];
    }
    const bool read_its_files = users || !new_store_read.exchange(true);
    expect_a_working_store_whose_code_was_shown(home, users ? "alt-geheim-1" : "neu-geheim-2", shown,
                                                read_its_files ? Through::files : Through::next_unlock);
    for (const auto& [name, bytes] : kept) EXPECT_NE(read_file(home.app_data() / name), bytes) << name << " taken up";
    if (users) {
      EXPECT_EQ(files_in(home.app_data(), "unfinished-creation-"), std::vector<fs::path>{});
    }
    if (FailuresByThread::count == before) outcomes[i] = 1;
  };

  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  auto* failures = new FailuresByThread;
  listeners.Append(failures);
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < std::max(3, usable_cores()); ++w)
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < total; i = next++) {
          check(i);
          states[i].home.reset();  // its files go once checked
        }
      });
  }
  delete listeners.Release(failures);

  const auto held = static_cast<std::size_t>(std::count(outcomes.begin(), outcomes.end(), 1));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string list;
  for (const auto& c : listed) list += "\n  " + c;
  std::cout << "first creation: " << total << " file-changing calls, " << total << " kills tried, " << held << " held, "
            << static_cast<int>(seconds) << " s" << list << std::endl;
  ::testing::Test::RecordProperty("calls", static_cast<int>(total));
  ::testing::Test::RecordProperty("kills_tried", static_cast<int>(total));
  ::testing::Test::RecordProperty("kills_held", static_cast<int>(held));
  EXPECT_EQ(held, total);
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

}  // namespace crash_test
