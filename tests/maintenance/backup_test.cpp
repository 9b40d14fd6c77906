/*
 * Checks how backup archives are made, named, listed and deleted, on two levels. Tests on a
 * TempHome send JSON calls to a child process through run_invoke and read the replies in call
 * order, while tests on a Home call the backup functions in this process against store files laid
 * out by the fixture. In both, read_zip unpacks the archives so that their entries can be compared
 * with the files in the data folder. The time zone and the fixed clock belong to the whole
 * process, so the tests that set them put them back at their end.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zstd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <algorithm>

#include "maintenance/backup_fixture.hpp"
#include "host/clock.hpp"
#include "commands/backup/archive.hpp"
#include "commands/backup/backup.hpp"
#include "commands/pdf/export_file.hpp"
#include "host/atomic_file.hpp"
#include "host/application.hpp"
#include "helpers/invoke.hpp"
#include "helpers/temp_dir.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace backup_test {

using namespace backup_test;
using namespace backup_test::names;
using velmoran::test::invoke;
using velmoran::test::run_invoke;
using velmoran::test::TempHome;

namespace {

// A call is a JSON array of name and arguments, the shape that call() builds. This password
// belongs to stores the child creates; the sets of a Home open with kSetPassword.
const std::string kInit = R"(["init_database",{"password":"alt-geheim-1"}])";

fs::path backups_of(const TempHome& h) { return h.path() / "Documents/Velmoran/Backups"; }

}  // namespace

// The replies are read by position: 0 creates the store, 1 backs up to the default folder, 2 to a
// folder of its own, 3 names the default folder, 4 locks, and 5 backs up again while locked, with
// a null folder that must mean the default one.
TEST(Backup, CreateWritesTheArchiveFormat) {
  TempHome home;
  // Far from UTC, so that local and UTC times differ (the child inherits TZ).
  setenv("TZ", "Pacific/Kiritimati", 1);
  // localtime_r need not look at TZ again by itself, so tzset makes the new zone count for this
  // process's own checks too.
  tzset();
  // Neither level of this folder is made here, so the backup has to create both.
  const fs::path other = home.path() / "elsewhere/deeper";
  const auto before = std::time(nullptr);
  const auto r = run_invoke(home,
                            {kInit, R"(["create_backup",{}])", call("create_backup", {{"backupDir", other.string()}}),
                             R"(["get_default_backup_dir",{}])", R"(["lock_database",{}])",
                             R"(["create_backup",{"backupDir":null}])"},
                            {"--no-exit"})
                     .replies;
  const auto after = std::time(nullptr);
  ASSERT_EQ(r.size(), 6u);
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  const auto& info = r[1].value;
  const std::string name = info["filename"];
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(velmoran-backup-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.zip)"))) << name;
  // 16 characters of prefix, 19 of date and time and 4 of ".zip" make 39.
  EXPECT_EQ(name.size(), 39u);
  EXPECT_EQ(info["path"], (backups_of(home) / name).string());
  EXPECT_EQ(info["size_bytes"].get<std::uint64_t>(), fs::file_size(backups_of(home) / name));
  EXPECT_TRUE(std::regex_match(info["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)")));
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  // The order counts as well: an object sorted by key would give created_at first.
  EXPECT_EQ(keys, (std::vector<std::string>{"filename", "path", "size_bytes", "created_at"}));
  EXPECT_TRUE(fs::exists(other / r[2].value["filename"].get<std::string>()));
  EXPECT_EQ(r[3].value, backups_of(home).string());

  std::string comment;
  const auto entries = read_zip(backups_of(home) / r[5].value["filename"].get<std::string>(), &comment);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(comment, "");
  const char* names[] = {"velmoran.db", "password.key", "recovery.key"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].name, names[i]);
    EXPECT_EQ(entries[i].data, read_file(home.app_data() / names[i])) << names[i];
    EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(entries[i].opsys, ZIP_OPSYS_UNIX);
    // The upper 16 bits hold the Unix mode. The mask drops the file type, so 0100644 becomes 0644.
    EXPECT_EQ((entries[i].attributes >> 16) & 07777, 0644u);
    // libzip reads the DOS fields as local time: reading them as UTC must give now.
    std::tm fields{};
    // This undoes libzip's local reading. Fields that say 10:00 were taken as 10:00+14:00;
    // localtime_r gives back 10:00, and timegm then reads that as 10:00 UTC, which can be compared
    // with before and after.
    localtime_r(&entries[i].mtime, &fields);
    const auto as_utc = timegm(&fields);
    // Between the start and the end of the run (DOS times have a 2 s resolution).
    EXPECT_GE(as_utc, before - 2) << names[i];
    EXPECT_LE(as_utc, after + 2) << names[i];
  }
  // The name and created_at use local time (+14:00).
  std::tm local{};
  // At +14:00 the local date is a day ahead of the UTC date from 10:00 UTC on, so during those
  // hours a name built from UTC would fail here.
  localtime_r(&before, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  EXPECT_TRUE(name.starts_with(std::string("velmoran-backup-") + day)) << name;
  EXPECT_TRUE(info["created_at"].get<std::string>().ends_with("+14:00"));
  unsetenv("TZ");
  tzset();
}

// The writer streams the files from copies; the archive must still be, byte for
// byte, the one that libzip makes from the three files held in memory with the
// archive's options (Deflate at the default level, 0644, one DOS time), and no
// copy may stay behind in the data folder.
TEST(Backup, StreamedArchiveEqualsTheOneBuiltFromTheFilesInMemory) {
  Home h;
  // Several Deflate blocks of incompressible and of compressible bytes.
  std::string db;
  // A fixed seed gives the same bytes on each run, so a difference between the archives can be
  // reproduced.
  std::uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 3 << 20; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // Each MiB starts with 700 KiB of generator output, followed by 324 KiB of a repeating
    // seven-letter run.
    db.push_back(i % (1 << 20) < (700 << 10) ? static_cast<char>(x) : static_cast<char>('a' + i % 7));
  }
  // This overload pads each text to whole pages: the 3145728 bytes of db become 769 pages, or
  // 3149824 bytes, and the two short keys become 8192 bytes each. Later comparisons therefore need
  // paged(db), not db.
  h.set_live(db, "password key", "recovery key");
  // Sorted, because a directory iterator promises no order and the two listings are compared as a
  // whole.
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(h.data)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = listing();

  auto made = bk::create_backup(h.app, std::nullopt);
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(listing(), before);
  const std::string streamed = read_file(h.backups / made->filename);
  ASSERT_GT(streamed.size(), 14u);
  const auto u16 = [&](std::size_t at) {
    return static_cast<zip_uint16_t>(static_cast<unsigned char>(streamed[at]) |
                                     static_cast<unsigned char>(streamed[at + 1]) << 8);
  };
  // In a local header the signature, version, flags and method take 10 bytes, so the time lies at
  // 10 and the date at 12. Taking them from the streamed archive rules out a difference that comes
  // only from the clock.
  const zip_uint16_t dtime = u16(10), ddate = u16(12);  // of the first local header

  const fs::path ref = h.dir.path() / "in-memory.zip";
  int err = 0;
  zip_t* za = zip_open(ref.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  std::vector<std::string> held;
  for (const char* name : {"velmoran.db", "password.key", "recovery.key"}) {
    held.push_back(read_file(h.data / name));
    // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
    // zip_close, so held must outlive that call. Adding to the vector may move the strings, but
    // their bytes stay where they are: at 8192 bytes or more they lie on the heap and not inside
    // the string object.
    zip_source_t* src = zip_source_buffer(za, held.back().data(), held.back().size(), 0);
    const zip_int64_t i = zip_file_add(za, name, src, 0);
    ASSERT_GE(i, 0);
    const auto u = static_cast<zip_uint64_t>(i);
    ASSERT_EQ(zip_set_file_compression(za, u, ZIP_CM_DEFLATE, 0), 0);
    ASSERT_EQ(zip_file_set_external_attributes(za, u, 0, ZIP_OPSYS_UNIX, 0100644u << 16), 0);
    ASSERT_EQ(zip_file_set_dostime(za, u, dtime, ddate, 0), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(streamed == read_file(ref)) << "the streamed archive differs from the in-memory one";
  const auto entries = read_zip(h.backups / made->filename);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].data == paged(db));
}

TEST(Backup, WithoutDatabaseNothingIsWritten) {
  TempHome home;
  // No init_database comes first, and --no-exit is left out, so both the call and the program's
  // exit meet a data folder without a database.
  const auto r = run_invoke(home, {R"(["create_backup",{}])"});
  ASSERT_EQ(r.replies.size(), 1u);
  EXPECT_EQ(r.replies[0].text, R"({"details":"Database file does not exist","type":"FileSystem"})");
  EXPECT_FALSE(fs::exists(home.path() / "Documents"));  // not by the call, not at exit
  EXPECT_EQ(read_file(home.app_data() / "logs/velmoran.log").find("automatic backup"), std::string::npos);
}

// The run sends no create_backup and omits --no-exit, so the one archive found can only come from
// the exit.
TEST(Backup, EveryExitAddsAnArchive) {
  TempHome home;
  run_invoke(home, {kInit});
  const auto archives = files_in(backups_of(home), "velmoran-backup-");
  ASSERT_EQ(archives.size(), 1u);
  const std::string log = read_file(home.app_data() / "logs/velmoran.log");
  EXPECT_NE(log.find("[velmoran_lib] Automatic backup created: " + archives[0].filename().string()), std::string::npos)
      << log;
  EXPECT_EQ(read_zip(archives[0]).size(), 3u);
}

TEST(Backup, UnreadableSourceLeavesAnArchiveWithAnEmptyEntry) {
  Home h;
  // Only the third source is missing: the call reports the error, yet the archive it leaves still
  // has all three entries.
  fs::remove(h.data / "recovery.key");
  auto r = bk::create_backup(h.app, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::FileSystem);
  const auto archives = files_in(h.backups, "velmoran-backup-");
  ASSERT_EQ(archives.size(), 1u);
  const auto entries = read_zip(archives[0]);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].name, "recovery.key");
  EXPECT_EQ(entries[2].data, "");
  // Such an archive is listed but never restored.
  ASSERT_EQ(bk::list_backups(h.app, std::nullopt)->size(), 1u);
  auto restored = h.restore(archives[0]);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().details(), "Backup file recovery.key is empty");
}

// Under the program's clock, fixed here, every call falls into one second: each
// archive still gets a name of its own, and every reported archive is whole.
TEST(Backup, ConcurrentBackupsInOneSecondKeepTheirOwnNames) {
  Home h;
  // The fixed clock applies to every thread of this process, and it must be cleared before the
  // test ends or later tests would run at this time.
  velmoran::host::set_fixed_now(velmoran::host::parse_local_datetime("2026-03-01T10:00:00"));
  constexpr int kCalls = 12;
  std::vector<std::future<velmoran::Result<velmoran::records::BackupInfo>>> calls;
  for (int i = 0; i < kCalls; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return bk::create_backup(h.app, std::nullopt); }));
  std::set<std::string> names;
  for (auto& c : calls) {
    auto r = c.get();
    ASSERT_TRUE(r) << r.error().to_string();
    names.insert(r->filename);
    // read_zip returns no entries when libzip cannot open the file or finds it inconsistent, so a
    // count of 3 also shows that the archive is complete.
    EXPECT_EQ(read_zip(r->path).size(), 3u) << r->filename;
  }
  velmoran::host::set_fixed_now(std::nullopt);
  // The set merges equal names, so a name given twice would lower this count; the count of files
  // in the folder would show an archive that another one replaced.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(files_in(h.backups, "velmoran-backup-").size(), static_cast<std::size_t>(kCalls));
  EXPECT_TRUE(names.contains("velmoran-backup-2026-03-01-10-00-00.zip"));
  // The plain name counts as the first, so the twelfth call ends in -12 and not in -11.
  EXPECT_TRUE(names.contains("velmoran-backup-2026-03-01-10-00-00-12.zip"));
}

// A program with another data folder writes into the same Documents folder: what its
// unfinished backup or export holds there is no leftover while it writes. The folder's
// lock held here stands in for that process (a lock of another open folder is another's).
TEST(Backup, AnotherProcessWritingKeepsItsUnfinishedFilesAndItsTurn) {
  Home h;
  namespace fs = std::filesystem;
  const fs::path invoices = h.dir.path() / "Documents/Velmoran/Rechnungen";
  fs::create_directories(h.backups);
  fs::create_directories(invoices);
  const fs::path writing = h.backups / "velmoran-backup-2026-03-01-10-00-00.zip.Ab3xYz";
  const fs::path exporting = invoices / ".Rechnung_R-2026-0001.pdf.new";
  velmoran::test::write_file(writing, "half an archive");
  velmoran::test::write_file(exporting, "half a PDF");
  {
    auto other = velmoran::host::FolderLock::take(h.backups, true);
    auto other_export = velmoran::host::FolderLock::take(invoices, true);
    ASSERT_TRUE(other && other_export);
    // Both cleanups run while the locks are held and must leave files whose names otherwise mark
    // them as leftovers.
    bk::remove_partial_archives(h.backups);
    velmoran::commands::pdf::remove_interrupted_exports();
    EXPECT_TRUE(fs::exists(writing));
    EXPECT_TRUE(fs::exists(exporting));
    auto mine = std::async(std::launch::async, [&] { return bk::create_backup(h.app, std::nullopt); });
    // The timeout is the expected result: a backup that ignored the lock would normally be done
    // within the 300 ms.
    EXPECT_EQ(mine.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "a backup waits while another writes into the folder";
    // The lock has to go before get(), because the backup is waiting for it. The lock on the
    // invoices folder stays until the block ends.
    other.reset();
    auto r = mine.get();
    ASSERT_TRUE(r) << r.error().to_string();
  }
  // Once nobody writes there, they are what a crash left, and go.
  EXPECT_FALSE(fs::exists(writing));
  // No cleanup of archives was called after the lock went, so the backup itself removed the
  // partial one. Interrupted exports need this call of their own.
  velmoran::commands::pdf::remove_interrupted_exports();
  EXPECT_FALSE(fs::exists(exporting));
}

TEST(Backup, SourceOf4GiBIsRefused) {
  Home h;
  {
    std::error_code ec;
    // 4294967296 bytes is one more than a 32-bit size field can hold. Growing the file by resizing
    // writes no data, so on file systems with sparse files it takes hardly any space.
    fs::resize_file(h.data / "velmoran.db", 0x100000000ull, ec);
    ASSERT_FALSE(ec);
  }
  auto r = bk::write_backup_zip(h.data, h.dir.path() / "big.zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::FileSystem);
  EXPECT_NE(r.error().details().find("too large"), std::string::npos);
}

TEST(Backup, ListKeepsBackupsAndSafetyCopiesNewestFirst) {
  Home h;
  const fs::path d = h.dir.path() / "list";
  // A folder whose name fits the pattern must not be listed.
  fs::create_directories(d / "velmoran-backup-x.zip");
  // Each file holds its own name, so its size is the length of the name: 39 for a dated backup and
  // 43 for a safety copy, as checked below.
  auto put = [&](const std::string& name, std::time_t mtime) {
    write_file(d / name, name);
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, (d / name).c_str(), times, 0);
  };
  const std::time_t t = 1767704602;  // 2026-01-06
  put("velmoran-backup-2026-01-06-14-03-22.zip", t);
  put("velmoran-prerestore-2026-01-06-15-00-00.zip", t + 10);
  // The capital letters here and the .txt ending of the next file keep both out of the list, which
  // leaves five names.
  put("VELMORAN-BACKUP-2026-01-07-09-00-00.zip", t + 20);
  put("velmoran-backup-notes.txt", t + 30);
  put("velmoran-backup-2020-01-01-00-00-00.zip", t + 100);  // copied in later: sorts by its mtime
  put("velmoran-backup-older.zip", t - 100);
  fs::create_symlink(d / "velmoran-backup-older.zip", d / "velmoran-backup-link.zip");
  timespec lt[2] = {{t - 200, 0}, {t - 200, 0}};
  utimensat(AT_FDCWD, (d / "velmoran-backup-older.zip").c_str(), lt, 0);

  auto r = bk::list_backups(h.app, d.string());
  ASSERT_TRUE(r);
  std::vector<std::string> names;
  for (const auto& i : *r) names.push_back(i.filename);
  // The safety copy of a restore takes its place by time among the ordinary backups.
  // (older.zip and the link to it share one time, so their order is the file system's.)
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"velmoran-backup-2020-01-01-00-00-00.zip",
                                      "velmoran-prerestore-2026-01-06-15-00-00.zip",
                                      "velmoran-backup-2026-01-06-14-03-22.zip"}));
  // The time comes from the file's mtime and not from its name; the 2020 archive, sorted first,
  // shows the same.
  EXPECT_EQ((*r)[2].created_at, velmoran::host::rfc3339_local({t, 0}));
  EXPECT_EQ((*r)[2].size_bytes, 39u);
  EXPECT_EQ((*r)[2].path, (d / names[2]).string());
  EXPECT_EQ((*r)[1].size_bytes, 43u);

  // Missing folders list empty and are not created.
  EXPECT_TRUE(bk::list_backups(h.app, (d / "none").string())->empty());
  // Without a folder the default one is meant, and Home has not created it.
  EXPECT_TRUE(bk::list_backups(h.app, std::nullopt)->empty());
  EXPECT_FALSE(fs::exists(d / "none"));
  EXPECT_FALSE(fs::exists(h.backups));
}

// The second value is in nanoseconds, and the fraction takes the shortest of 0, 3, 6 or 9 digits
// that loses nothing: 123456000 gives .123456, while 123456700 needs all nine.
TEST(Backup, CreatedAtForm) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const std::time_t winter = 1767704602, summer = 1751810602;  // 2026-01-06 13:03:22Z, 2025-07-06 14:03:22Z
  EXPECT_EQ(velmoran::host::rfc3339_local({winter, 0}), "2026-01-06T14:03:22+01:00");
  EXPECT_EQ(velmoran::host::rfc3339_local({winter, 123000000}), "2026-01-06T14:03:22.123+01:00");
  EXPECT_EQ(velmoran::host::rfc3339_local({winter, 123456000}), "2026-01-06T14:03:22.123456+01:00");
  EXPECT_EQ(velmoran::host::rfc3339_local({winter, 123456700}), "2026-01-06T14:03:22.123456700+01:00");
  EXPECT_EQ(velmoran::host::rfc3339_local({summer, 0}), "2025-07-06T16:03:22+02:00");
  // An offset that is not a whole hour checks the minutes: 13:03:22 UTC less 3:30 is 09:33:22.
  setenv("TZ", "America/St_Johns", 1);
  tzset();
  EXPECT_EQ(velmoran::host::rfc3339_local({winter, 0}), "2026-01-06T09:33:22-03:30");
  unsetenv("TZ");
  tzset();
}

// Deleting goes by the file name and works in any folder. The rejected names give a validation
// error whether or not such a file exists, while a fitting name with nothing to delete behind it
// gives a FileSystem error.
TEST(Backup, DeleteOnlyRemovesBackupArchives) {
  Home h;
  const fs::path d = h.dir.path() / "anywhere";
  fs::create_directories(d / "velmoran-backup-dir.zip");
  write_file(d / "velmoran-backup-2026-01-06-14-03-22.zip", "x");
  write_file(d / "velmoran-prerestore-2026-01-06-15-00-00.zip", "x");
  struct Case {
    std::string path, error;
  } cases[] = {
      {"", "Invalid backup path"},
      {"/", "Invalid backup path"},
      {(d / "velmoran-backup-a.zip/..").string(), "Invalid backup path"},
      {(d / "velmoran-prerestore-2026-01-06-15-00-00.zip").string(), "Invalid backup file name"},
      {(d / "VELMORAN-BACKUP-2026-01-06-14-03-22.zip").string(), "Invalid backup file name"},
      {(d / "velmoran-backup-2026.zip.bak").string(), "Invalid backup file name"},
  };
  for (const auto& c : cases) {
    auto r = bk::delete_backup(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), AppError::validation(c.error)) << c.path;
  }
  EXPECT_EQ(*bk::delete_backup((d / "velmoran-backup-2026-01-06-14-03-22.zip").string()),
            "Backup deleted successfully");
  EXPECT_FALSE(fs::exists(d / "velmoran-backup-2026-01-06-14-03-22.zip"));
  for (const char* n : {"velmoran-backup-gone.zip", "velmoran-backup-dir.zip"}) {
    auto r = bk::delete_backup((d / n).string());
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().kind(), AppError::Kind::FileSystem) << n;
  }
  // The folder is empty, so a plain fs::remove would have deleted it; the call has to tell files
  // from folders.
  EXPECT_TRUE(fs::is_directory(d / "velmoran-backup-dir.zip"));
  EXPECT_TRUE(fs::exists(d / "velmoran-prerestore-2026-01-06-15-00-00.zip"));
}

}  // namespace backup_test
