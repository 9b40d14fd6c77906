// Archives that must never replace the live store, and the sound ones beside
// them, through restore_backup of the real program with real stores and real ZIP
// files: with the backup's password, and without it (always refused: the set
// cannot be checked).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/backup/archive.hpp"
#include "maintenance/backup_fixture.hpp"
#include "helpers/invoke.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace hostile_archive_test {

using namespace backup_test;
using namespace backup_test::names;
using velmoran::test::run_invoke;
using velmoran::test::TempHome;

namespace {

// The order matters: index i here names the file whose bytes Store's operator[] returns for i, and
// reset and expect_unchanged pair the two by that index.
const std::vector<std::string> kFiles = {"velmoran.db", "password.key", "recovery.key"};

struct Store {
  std::string db, password_key, recovery_key;
  // Index 0 gives the database and 1 the password.key. Any other index falls through to
  // recovery_key, so callers stay below kFiles.size().
  const std::string& operator[](std::size_t i) const { return i == 0 ? db : i == 1 ? password_key : recovery_key; }
};

// A store made by the program with `password`, its archive made by create_backup.
struct Made {
  // The archive is written into this home directory (backupDir is home.path()), so the two are
  // kept together for as long as a test reads the archive.
  TempHome home;
  Store files;
  fs::path archive;
};

// Fills an out parameter instead of returning the store, because gtest's ASSERT macros need a
// function that returns void. A failed ASSERT ends this function but not its caller.
void make_store(Made& m, const std::string& password) {
  // Replies come back in the order of the calls, so replies[2] below belongs to create_backup and
  // carries the archive's path.
  auto run = run_invoke(m.home,
                        {call("init_database", {{"password", password}}),
                         call("create_patient", {{"patient",
                                                  {{"name", "Erika Muster"},
                                                   {"geburtsdatum", "1970-01-02"},
                                                   {"strasse", "Weg 1"},
                                                   {"plz", "10115"},
                                                   {"ort", "Berlin"}}}}),
                         call("create_backup", {{"backupDir", m.home.path().string()}})},
                        {"--no-exit"});
  ASSERT_EQ(run.replies.size(), 3u) << run.stderr_text;
  ASSERT_TRUE(run.replies[2].ok) << run.replies[2].text;
  m.archive = run.replies[2].value["path"].get<std::string>();
  // Read after the run has ended. create_backup was its last call, so no later command has changed
  // the files since the archive was made.
  m.files = {read_file(m.home.app_data() / "velmoran.db"), read_file(m.home.app_data() / "password.key"),
             read_file(m.home.app_data() / "recovery.key")};
}

// The same seed gives the same bytes on every run, since the standard fixes the output of mt19937.
// Different seeds keep the three files of a set different from one another.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// The table is needed: SQLite writes nothing for a new database until something is stored in it,
// and an empty file would not show the header of an unencrypted database.
std::string plain_sqlite_file(const fs::path& dir) {
  const fs::path p = dir / "plain.db";
  sqlite3* db = nullptr;
  sqlite3_open(p.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE keystore(id INTEGER PRIMARY KEY, masterkey TEXT)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return read_file(p);
}

// A raw-deflate entry that unpacks to `size` zero bytes, compressed as it goes.
RawEntry deflated_zeros(std::string name, std::uint64_t size) {
  // Zeroing the struct also clears the allocator fields, which zlib reads in deflateInit2 and
  // replaces with its defaults when they are null.
  z_stream z{};
  // Negative window bits (-15) make zlib write a bare deflate stream without its own header and
  // checksum, which is the form a ZIP entry holds.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  uLong crc = crc32(0, Z_NULL, 0);
  // Feeds the same 1 MiB block again and again, so the unpacked data never exists in memory as a
  // whole. The size must be a multiple of 1 MiB, because whole blocks go in while the entry
  // declares the size as given.
  for (std::uint64_t done = 0; done < size; done += zeros.size()) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    // The last block has to carry Z_FINISH, or the stream would lack its end. For 1 GiB that is
    // round 1024, where done is 1023 MiB and one more block reaches the size.
    const int flush = done + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled buffer means that zlib may still hold output, so deflate is called again
    // until it leaves room in buf. Going on earlier would overwrite next_in with input still
    // pending.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  // The checksum and size describe the unpacked zeros, as ZIP requires, and 8 is its number for
  // deflate. The size field has 32 bits, so a size of 4 GiB or more would wrap.
  return RawEntry{std::move(name), out, 8, static_cast<std::uint32_t>(crc), static_cast<std::uint32_t>(size), 0};
}

// An installation directory together with the bytes its three files should hold: reset puts them
// there, and expect_unchanged compares against the same baseline after a run.
struct Live {
  fs::path data;
  Store baseline;
  void reset() const {
    for (std::size_t i = 0; i < kFiles.size(); ++i) write_file(data / kFiles[i], baseline[i]);
  }
  // Byte for byte as before, and nothing left of the restore beside it.
  void expect_unchanged(const std::string& what) const {
    // The comparison sits inside EXPECT_TRUE, so a mismatch prints the file's name and not the
    // binary contents of both sides.
    for (std::size_t i = 0; i < kFiles.size(); ++i)
      EXPECT_TRUE(read_file(data / kFiles[i]) == baseline[i]) << what << ": " << kFiles[i] << " changed";
    EXPECT_FALSE(fs::exists(data / ".restore_temp")) << what;
    EXPECT_FALSE(fs::exists(data / velmoran::commands::backup::kSwapMarker)) << what;
  }
};

class HostileArchives : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so both tests share the two stores and must only
  // read them. The cases below repeat these two passwords literally, so a change here has to be
  // made there too.
  static void SetUpTestSuite() {
    ours_ = new Made;
    other_ = new Made;
    make_store(*ours_, "unser-geheim-1");
    make_store(*other_, "fremd-geheim-2");
  }
  static void TearDownTestSuite() {
    delete ours_;
    delete other_;
  }
  static Made* ours_;
  static Made* other_;
};
Made* HostileArchives::ours_ = nullptr;
Made* HostileArchives::other_ = nullptr;

// Builds the bad archives, sends them to the program in one run with the password and in a second
// run without it, and compares the live files with their baseline after each run.
TEST_F(HostileArchives, AreRefusedAndTheLiveFilesStayAsTheyWere) {
  ASSERT_FALSE(HasFatalFailure());
  const Store& a = ours_->files;
  const Store& b = other_->files;
  TempHome home;  // the live installation: our store
  fs::create_directories(home.app_data());
  const Live live{home.app_data(), a};
  live.reset();

  // Three whole pages, so neither an empty file nor the two-page minimum explains the refusal: the
  // content has to be the reason.
  const std::string page_of_zeros(3 * 4096, '\0');
  const auto set = [](const std::string& db, const std::string& pw, const std::string& rc) {
    return std::vector<RawEntry>{stored("velmoran.db", db), stored("password.key", pw), stored("recovery.key", rc)};
  };
  auto duplicated = set(a.db, a.password_key, a.recovery_key);
  // The random copy has the size of the real database and comes first, while the sound copy still
  // follows. A reader that quietly kept the last copy would restore this archive, so the test
  // insists on the duplicate being named.
  duplicated.insert(duplicated.begin(), stored("velmoran.db", random_bytes(a.db.size(), 7)));
  // Compressing 1 GiB takes a while, so it is done once. The loop below reuses the payload,
  // checksum and size under the three real names, which makes 3 GiB declared in total.
  const RawEntry bomb = deflated_zeros("x", std::uint64_t{1} << 30);
  std::vector<RawEntry> bombs;
  for (const auto& name : kFiles) bombs.push_back(RawEntry{name, bomb.payload, 8, bomb.crc, bomb.size, 0});

  constexpr const char* kForeignRecoveryKey = "Die Datei recovery.key der Sicherung gehört nicht zu ihrer Datenbank";
  struct Case {
    const char* name;
    std::vector<RawEntry> entries;
    const char* because;  // part of the German refusal
  } cases[] = {
      {"random bytes under the three names",
       set(random_bytes(3 * 4096, 1), random_bytes(2 * 4096, 2), random_bytes(2 * 4096, 3)),
       "Das Passwort öffnet diese Sicherung nicht"},
      {"zeros under the three names", set(page_of_zeros, page_of_zeros, page_of_zeros), "nur Nullbytes"},
      {"a plain SQLite database", set(plain_sqlite_file(home.path()), a.password_key, a.recovery_key),
       "unverschlüsselte SQLite-Datei"},
      {"our database with another store's key files", set(a.db, b.password_key, b.recovery_key),
       "Das Passwort öffnet diese Sicherung nicht"},
      {"the key files swapped", set(a.db, a.recovery_key, a.password_key), "Das Passwort öffnet diese Sicherung nicht"},
      {"the database cut to one page", set(a.db.substr(0, 4096), a.password_key, a.recovery_key),
       "kürzer als zwei Datenbankseiten"},
      {"the database cut short", set(a.db.substr(0, a.db.size() - 4096), a.password_key, a.recovery_key),
       "lässt sich mit ihren Schlüsseldateien nicht öffnen"},
      {"a duplicate entry, the bad copy first", duplicated, "den Eintrag velmoran.db mehrfach"},
      {"a zip bomb of 1 GiB per entry", bombs, "mehr als zwanzigmal so groß"},
      // The password still opens these; only the recovery code would be gone.
      {"our database and password.key beside another store's recovery.key", set(a.db, a.password_key, b.recovery_key),
       kForeignRecoveryKey},
      {"our database and password.key beside random bytes as recovery.key",
       set(a.db, a.password_key, random_bytes(a.recovery_key.size(), 4)), kForeignRecoveryKey},
  };

  std::vector<std::string> with_password, without_password;
  // The index ties everything together: case i becomes hostile-i.zip and request i in both lists,
  // so reply i can be checked against cases[i].
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path p = home.path() / ("hostile-" + std::to_string(i) + ".zip");
    write_raw_zip(p, cases[i].entries);
    with_password.push_back(call("restore_backup", {{"backupPath", p.string()}, {"password", "unser-geheim-1"}}));
    without_password.push_back(call("restore_backup", {{"backupPath", p.string()}}));
  }
  // One request more than there are cases: a sound archive with an empty password, which has to be
  // refused just like a missing one.
  without_password.push_back(call("restore_backup", {{"backupPath", ours_->archive.string()}, {"password", ""}}));
  // Our store's password, and for the mixed set the other store's too.
  with_password.push_back(call(
      "restore_backup", {{"backupPath", (home.path() / "hostile-3.zip").string()}, {"password", "fremd-geheim-2"}}));

  auto run = run_invoke(home, with_password, {"--no-exit"});
  ASSERT_EQ(run.replies.size(), with_password.size()) << run.stderr_text;
  for (std::size_t i = 0; i < run.replies.size(); ++i) {
    // The last reply has no case of its own. Clamping the index keeps this reference inside the
    // array, and the two conditionals below supply that reply's name and expected text.
    const auto& c = cases[std::min(i, std::size(cases) - 1)];
    const char* name = i < std::size(cases) ? c.name : "the mixed set with the other store's password";
    // Here the other store's password does fit the other store's password.key, so the refusal
    // comes from our database, which those key files do not open. With our own password the same
    // archive already fails at the password.
    const char* because = i < std::size(cases) ? c.because : "lässt sich mit ihren Schlüsseldateien nicht öffnen";
    const auto& r = run.replies[i];
    ASSERT_FALSE(r.ok) << name << ": " << r.text;
    EXPECT_EQ(r.value["type"], "Validation") << name << ": " << r.text;
    EXPECT_NE(r.text.find(because), std::string::npos) << name << ": " << r.text;
    EXPECT_NE(r.text.find("Es wurde nichts verändert."), std::string::npos) << name << ": " << r.text;
  }
  // Checked once after the whole run, so it covers the twelve refusals together. A failure here
  // does not tell which archive caused it.
  live.expect_unchanged("with the password");

  // Without the password (or with an empty one) the set cannot be checked: every
  // archive is refused with a text that asks for it, a sound one too.
  auto plain = run_invoke(home, without_password, {"--no-exit"});
  ASSERT_EQ(plain.replies.size(), without_password.size()) << plain.stderr_text;
  for (std::size_t i = 0; i < plain.replies.size(); ++i) {
    const char* name = i < std::size(cases) ? cases[i].name : "a sound archive with an empty password";
    const auto& r = plain.replies[i];
    ASSERT_FALSE(r.ok) << name << " without the password: " << r.text;
    EXPECT_EQ(r.value["type"], "Validation") << name;
    EXPECT_NE(r.text.find("Bitte geben Sie das Passwort oder den Wiederherstellungscode der Sicherung ein."),
              std::string::npos)
        << name << ": " << r.text;
  }
  live.expect_unchanged("without the password");

  // No safety copy was needed: nothing was ever about to be replaced.
  EXPECT_TRUE(files_in(home.path() / "Documents/Velmoran/Backups", "velmoran-prerestore-").empty());
}

TEST_F(HostileArchives, SoundArchivesAreRestoredWithThePassword) {
  ASSERT_FALSE(HasFatalFailure());
  const Store& a = ours_->files;
  TempHome home;
  fs::create_directories(home.app_data());
  const Live live{home.app_data(), a};

  // Written with stored, so these sets reach the reader uncompressed, whereas the two archives
  // made by create_backup take the program's own path.
  auto entries_of = [](const Store& s) {
    return std::vector<RawEntry>{stored("velmoran.db", s.db), stored("password.key", s.password_key),
                                 stored("recovery.key", s.recovery_key)};
  };
  auto with_extra = entries_of(a);
  with_extra.push_back(stored("liesmich.txt", "Eine Notiz neben der Sicherung"));
  const fs::path stored_archive = home.path() / "stored.zip";
  const fs::path extra_archive = home.path() / "extra.zip";
  write_raw_zip(stored_archive, entries_of(a));
  write_raw_zip(extra_archive, with_extra);

  struct Case {
    const char* name;
    fs::path archive;
    std::string password;  // the one it was made with
    // Has to stay a reference: the loop compares its address with that of a to choose the store
    // that is live before the restore. With a copy the addresses would never match, and our store
    // would be restored over itself.
    const Store& restored;
  } cases[] = {
      {"a real archive of this store", ours_->archive, "unser-geheim-1", a},
      {"a real archive of another store, with its password", other_->archive, "fremd-geheim-2", other_->files},
      {"stored, not deflated", stored_archive, "unser-geheim-1", a},
      {"with an extra entry", extra_archive, "unser-geheim-1", a},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The live store before: the other one, so that the restore visibly replaces it.
    const Store& before = &c.restored == &a ? other_->files : a;
    for (std::size_t i = 0; i < kFiles.size(); ++i) write_file(home.app_data() / kFiles[i], before[i]);
    // The restore leaves the database locked, so init_database has to come before get_patients. It
    // also shows that the restored set opens with the password its archive was made with.
    auto run =
        run_invoke(home,
                   {call("restore_backup", {{"backupPath", c.archive.string()}, {"password", c.password}}),
                    call("init_database", {{"password", c.password}}), call("get_patients", nlohmann::json::object())},
                   {"--no-exit"});
    ASSERT_EQ(run.replies.size(), 3u) << run.stderr_text;
    ASSERT_TRUE(run.replies[0].ok) << run.replies[0].text;
    EXPECT_EQ(run.replies[0].value, "Backup restored successfully. Please unlock the database to continue.");
    EXPECT_TRUE(run.replies[1].ok) << run.replies[1].text;
    ASSERT_TRUE(run.replies[2].ok) << run.replies[2].text;
    // make_store creates one patient with the same data in both stores, so this count shows a
    // readable database but not which store it is. The key file comparisons below tell the two
    // apart.
    EXPECT_EQ(run.replies[2].value.size(), 1u);
    EXPECT_TRUE(read_file(home.app_data() / "password.key") == c.restored.password_key);
    EXPECT_TRUE(read_file(home.app_data() / "recovery.key") == c.restored.recovery_key);
    EXPECT_FALSE(fs::exists(home.app_data() / ".restore_temp"));
  }
  (void)live;
}

}  // namespace

}  // namespace hostile_archive_test
