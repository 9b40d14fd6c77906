// An invoice number is given once only, also across a restore: after an older
// backup replaces the store, new invoices are numbered above every number the
// replaced store had given out, and the next unlock names the issued invoices
// the backup does not hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "rechnungen/billing_calls.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace restore_numbers_test {

using nlohmann::json;
using velmoran::test::call;
using velmoran::test::invoke;
using velmoran::test::kPassword;
using velmoran::test::read_file;
using velmoran::test::TempHome;
using velmoran::test::write_file;
using namespace velmoran::test::rechnungen;
using namespace velmoran::test::practice;

namespace {
constexpr const char* kNow = "2026-11-20T10:00:00";
std::string send(std::int64_t id) { return call("send_rechnung", {{"id", id}}); }
}  // namespace

TEST(RestoreNumbers, NewInvoicesAfterARestoreNeverTakeANumberAPatientHolds) {
  const auto now = fixed_now(kNow);
  TempHome home;
  seed_practice(home, {"Anna Beispiel", "Bernd Beispiel"},
                {{1, "2026-11-02", "10:00", "870"},
                 {2, "2026-11-03", "10:00", "870"},
                 {2, "2026-11-04", "10:00", "870"},
                 {1, "2026-11-05", "10:00", "870"}});
  const auto before = invoke(home, {unlock(), draft(1, "2026-11-20"), line(1, 1), send(1),
                                    call("create_backup", {{"backupDir", home.path().string()}}),
                                    draft(2, "2026-11-20"), line(2, 2), export_pdf(2, "ENTWURF-2"), send(2),
                                    draft(2, "2026-11-20"), line(3, 3), send(3), export_pdf(2, "2026-0002")});
  ASSERT_EQ(before.size(), 13u);
  for (const auto& r : before) ASSERT_TRUE(r.ok) << r.text;
  const std::string archive = before[4].value["path"];
  const std::string bernd_draft = before[7].value, bernd_pdf = before[12].value;
  const std::string bernd_draft_bytes = read_file(bernd_draft), bernd_bytes = read_file(bernd_pdf);

  // Restored while the store is open, as the page does. What the next number must
  // exceed lies inside the restored store: whatever lies beside it before the
  // unlock (an old version's number file, emptied, garbled or lowered) changes
  // nothing. The backup's invoice 1 is the highest id there, so the next draft is
  // invoice 2 again, under the draft number Bernd's invoice had: its export keeps
  // his file and takes a name of its own.
  const auto restored =
      invoke(home, {unlock(), call("restore_backup", {{"backupPath", archive}, {"password", kPassword}})});
  ASSERT_EQ(restored.size(), 2u);
  ASSERT_TRUE(restored[1].ok) << restored[1].text;
  EXPECT_EQ(restored[1].value, "Backup restored successfully. Please unlock the database to continue.");
  for (const char* beside : {"restore-numbers.pending", "restore-numbers.next"})
    write_file(home.app_data() / beside, "next 2026 1\nnext 2026 3000000000\ngarbled\x01 line\nmissing\n");
  const auto after = invoke(home, {unlock(), draft(1, "2026-11-20"), line(2, 4), export_pdf(2, "ENTWURF-2"), send(2),
                                   export_pdf(2, "2026-0004"), export_pdf(2, "2026-0004"), call("get_rechnungen", {})});
  ASSERT_EQ(after.size(), 8u);
  for (const auto& r : after) ASSERT_TRUE(r.ok) << r.text;
  // The unlock after it names what the backup lacks.
  EXPECT_EQ(after[0].value["missing_invoice_numbers"], json::array({"2026-0002", "2026-0003"})) << after[0].text;
  EXPECT_EQ(after[0].value["restored_numbers_unknown"], false);
  std::set<std::string> numbers;
  for (const auto& r : after[7].value) numbers.insert(r["rechnungsnummer"].get<std::string>());
  EXPECT_EQ(numbers, (std::set<std::string>{"2026-0001", "2026-0004"}));
  EXPECT_EQ(std::filesystem::path(after[3].value.get<std::string>()).filename(), "Rechnung_ENTWURF-2-2.pdf");
  EXPECT_EQ(read_file(bernd_draft), bernd_draft_bytes) << "Bernd's draft document was overwritten";
  EXPECT_EQ(read_file(bernd_pdf), bernd_bytes) << "Bernd's invoice was overwritten";
  // The same invoice exported again keeps its one file.
  EXPECT_EQ(after[6].value, after[5].value);

  // Every unlock names them until the user confirms; afterwards they stay listed.
  const auto later =
      invoke(home, {unlock(), call("confirm_restored_invoice_numbers", {}), unlock(),
                    call("get_restored_invoice_numbers", {}), draft(2, "2026-11-20"), line(3, 2), send(3)});
  ASSERT_EQ(later.size(), 7u);
  for (const auto& r : later) ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(later[0].value["missing_invoice_numbers"], json::array({"2026-0002", "2026-0003"})) << later[0].text;
  EXPECT_TRUE(later[2].value["missing_invoice_numbers"].is_null()) << later[2].text;
  ASSERT_EQ(later[3].value.size(), 1u) << later[3].text;
  EXPECT_EQ(later[3].value[0]["missing_numbers"], json::array({"2026-0002", "2026-0003"}));
  EXPECT_FALSE(later[3].value[0]["confirmed_at"].is_null());
  EXPECT_EQ(velmoran::test::Store(home).lines("SELECT rechnungsnummer FROM rechnungen WHERE id = 3"),
            std::vector<std::string>{"2026-0005"});
}

// A counter beyond 32 bits numbers on; one this version cannot number from is
// refused at the restore, with the live files as they were.
TEST(RestoreNumbers, CountersAre64BitAndAnUnusableOneIsRefusedAtTheRestore) {
  const auto now = fixed_now(kNow);
  TempHome home;
  seed_practice(home, {"Anna Beispiel"}, {{1, "2026-11-02", "10:00", "870"}, {1, "2026-11-03", "10:00", "870"}});
  velmoran::test::Store(home).exec("INSERT INTO rechnungsnummer_counter VALUES (2026, 3000000000)");
  const auto made = invoke(home, {unlock(), draft(1, "2026-11-20"), line(1, 1), send(1)});
  ASSERT_EQ(made.size(), 4u);
  ASSERT_TRUE(made[3].ok) << made[3].text;
  EXPECT_EQ(velmoran::test::Store(home).lines("SELECT rechnungsnummer FROM rechnungen"),
            std::vector<std::string>{"2026-3000000000"});

  for (const char* counter : {"(2026, 9223372036854775807)", "(2026, 0)", "(0, 5)", "(2026, 'viele')"}) {
    SCOPED_TRACE(counter);
    TempHome other;
    seed_practice(other, {"Bernd Beispiel"});
    velmoran::test::Store(other).exec(std::string("INSERT OR REPLACE INTO rechnungsnummer_counter VALUES ") + counter);
    const auto backup = invoke(other, {call("create_backup", {{"backupDir", other.path().string()}})});
    ASSERT_TRUE(backup[0].ok) << backup[0].text;
    const std::string live = read_file(home.app_data() / "velmoran.db");
    const auto r = invoke(
        home, {unlock(), call("restore_backup", {{"backupPath", backup[0].value["path"]}, {"password", kPassword}})});
    ASSERT_EQ(r.size(), 2u);
    ASSERT_FALSE(r[1].ok);
    EXPECT_NE(r[1].text.find("Rechnungsnummernzähler"), std::string::npos) << r[1].text;
    EXPECT_EQ(read_file(home.app_data() / "velmoran.db"), live);
  }
}

// A locked store of another key cannot be read at the restore: its safety copy is
// read at the next unlock where that password opens it, and its numbers are named
// as unknown where it does not. Either way the flag and the copy's place lie in
// the restored store, whatever happens beside it.
TEST(RestoreNumbers, AStoreOfAnotherKeyIsReadFromItsSafetyCopyOrNamedAsUnknown) {
  const auto now = fixed_now(kNow);
  for (const bool same_password : {true, false}) {
    SCOPED_TRACE(same_password ? "the same password" : "another password");
    const std::string other_password = same_password ? kPassword : "anderes-geheim-2";
    TempHome other;
    seed_practice(other, {"Bernd Beispiel"}, {{1, "2026-11-04", "10:00", "870"}});
    if (!same_password) {
      const auto changed = invoke(
          other,
          {unlock(), call("change_database_password", {{"oldPassword", kPassword}, {"newPassword", other_password}})});
      ASSERT_TRUE(changed[1].ok) << changed[1].text;
    }
    const auto backup = invoke(other, {call("create_backup", {{"backupDir", other.path().string()}})});
    ASSERT_TRUE(backup[0].ok) << backup[0].text;

    TempHome home;
    seed_practice(home, {"Anna Beispiel"}, {{1, "2026-11-02", "10:00", "870"}, {1, "2026-11-03", "10:00", "870"}});
    ASSERT_TRUE(invoke(home, {unlock(), draft(1, "2026-11-20"), line(1, 1), send(1), draft(1, "2026-11-20"), line(2, 2),
                              send(2)})[6]
                    .ok);
    // Restored while locked: neither the pool nor the backup's key reads the live store.
    const auto r =
        invoke(home, {call("restore_backup", {{"backupPath", backup[0].value["path"]}, {"password", other_password}})});
    ASSERT_TRUE(r[0].ok) << r[0].text;
    EXPECT_EQ(r[0].value, "Backup restored successfully. Please unlock the database to continue.");
    std::filesystem::remove(home.app_data() / "restore-numbers.pending");
    write_file(home.app_data() / "restore-numbers.pending", "next 2026 1\n");

    const auto after =
        invoke(home, {call("init_database", {{"password", other_password}}), draft(1, "2026-11-20"), line(1, 1),
                      send(1), call("get_restored_invoice_numbers", {}), call("get_rechnung", {{"id", 1}})});
    ASSERT_EQ(after.size(), 6u);
    for (const auto& a : after) ASSERT_TRUE(a.ok) << a.text;
    const std::string issued = after[5].value["rechnungsnummer"];
    if (same_password) {
      EXPECT_EQ(after[0].value["missing_invoice_numbers"], json::array({"2026-0001", "2026-0002"})) << after[0].text;
      EXPECT_EQ(after[0].value["restored_numbers_unknown"], false);
      EXPECT_EQ(issued, "2026-0003");
    } else {
      EXPECT_TRUE(after[0].value["missing_invoice_numbers"].is_null()) << after[0].text;
      EXPECT_EQ(after[0].value["restored_numbers_unknown"], true);
      EXPECT_EQ(after[4].value[0]["numbers_unknown"], true);
      EXPECT_EQ(issued, "2026-0001");  // all this store can know
    }
  }
}

}  // namespace restore_numbers_test

namespace restore_numbers_test {

namespace {

namespace fs = std::filesystem;
using velmoran::test::TempDir;

constexpr const char* kFloorFile = "restore-numbers.pending";

// Anna's store with four sessions, whose first is billed as 2026-0001.
void issue_first(const TempHome& home) {
  seed_practice(home, {"Anna Beispiel"},
                {{1, "2026-11-02", "10:00", "870"},
                 {1, "2026-11-03", "10:00", "870"},
                 {1, "2026-11-04", "10:00", "870"},
                 {1, "2026-11-05", "10:00", "870"}});
  for (const auto& r : invoke(home, {unlock(), draft(1, "2026-11-20"), line(1, 1), send(1)}))
    ASSERT_TRUE(r.ok) << r.text;
}

void copy_store(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const char* f : {"velmoran.db", "velmoran.db-wal", "velmoran.db-shm", "password.key", "recovery.key"}) {
    fs::remove(to / f);
    if (fs::exists(from / f)) fs::copy_file(from / f, to / f);
  }
}

// The store as an earlier version's restore left it: the files as they were, in
// the schema of a store from before, which never looked for a floor file.
void as_an_earlier_version_left_it(const TempHome& home) {
  velmoran::test::Store(home).exec(std::string(velmoran::test::kWithoutPatientSearch) +
                                   "DELETE FROM app_settings WHERE key = 'restore_numbers_file_checked';"
                                   "PRAGMA user_version = 19;");
}

std::string issued_by(const std::vector<velmoran::test::InvokeReply>& r, std::size_t send_at) {
  return r.at(send_at).value.get<std::string>();
}

}  // namespace

// An earlier version raised the counters of a store it restored only at its next
// unlock, from the file it left beside it. Installed before that unlock, this
// version takes the file up once, as that unlock would have: above the replaced
// store's numbers, naming those the backup lacks, recorded in the store. A file
// found after that decides nothing.
TEST(RestoreNumbers, AnEarlierVersionsRestoreKeepsItsNumbersFromTheFileItLeftOnce) {
  const auto now = fixed_now(kNow);
  // The earlier version wrote the floor of its restore beside the store and, until
  // its swap was whole, under a name of its own.
  enum class Way { Left, SwapCutOff, RestoredAgain };
  for (const Way way : {Way::Left, Way::SwapCutOff, Way::RestoredAgain}) {
    SCOPED_TRACE(static_cast<int>(way));
    TempHome home;
    issue_first(home);
    TempDir backup;
    copy_store(home.app_data(), backup.path());
    const auto archive = invoke(home, {call("create_backup", {{"backupDir", home.path().string()}})});
    ASSERT_TRUE(archive[0].ok) << archive[0].text;
    for (const auto& r : invoke(home, {unlock(), draft(1, "2026-11-20"), line(2, 2), send(2), draft(1, "2026-11-20"),
                                       line(3, 3), send(3)}))
      ASSERT_TRUE(r.ok) << r.text;

    copy_store(backup.path(), home.app_data());
    as_an_earlier_version_left_it(home);
    const std::string floor = "next 2026 4\nmissing 2026-0002\nmissing 2026-0003\n";
    if (way == Way::SwapCutOff) {
      write_file(home.app_data() / "restore-numbers.next", floor);
      write_file(home.app_data() / "restore-swap.marker", "velmoran restore in progress\n");
      fs::create_directory(home.app_data() / ".restore_temp");
    } else {
      write_file(home.app_data() / kFloorFile, floor);
    }
    if (way == Way::RestoredAgain) {
      // Restored once more by this version before any unlock: the file belongs to
      // the store it replaces, and the store it restores takes it up.
      const auto again =
          invoke(home, {call("restore_backup", {{"backupPath", archive[0].value["path"]}, {"password", kPassword}})});
      ASSERT_TRUE(again[0].ok) << again[0].text;
    }

    const auto first =
        invoke(home, {unlock(), draft(1, "2026-11-20"), line(2, 2), send(2), call("get_restored_invoice_numbers", {})});
    ASSERT_EQ(first.size(), 5u);
    for (const auto& r : first) ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(first[0].value["missing_invoice_numbers"], json::array({"2026-0002", "2026-0003"})) << first[0].text;
    EXPECT_EQ(first[0].value["restored_numbers_unknown"], false);
    EXPECT_EQ(issued_by(first, 3), "2026-0004");
    // Listed under Backup as a restore of this version's is; the earlier restore by
    // this version found nothing lacking and stands confirmed.
    const auto& rows = first[4].value;
    ASSERT_EQ(rows.size(), way == Way::RestoredAgain ? 2u : 1u) << first[4].text;
    EXPECT_EQ(rows[0]["missing_numbers"], json::array({"2026-0002", "2026-0003"}));
    EXPECT_TRUE(rows[0]["confirmed_at"].is_null());
    for (const char* f : {kFloorFile, "restore-numbers.next", "restore-swap.marker"})
      EXPECT_FALSE(fs::exists(home.app_data() / f)) << f;

    // Planted again, higher and naming other numbers, it is not read again.
    write_file(home.app_data() / kFloorFile, "next 2026 50\nmissing 2026-0009\n");
    const auto second =
        invoke(home, {unlock(), draft(1, "2026-11-20"), line(3, 3), send(3), call("get_restored_invoice_numbers", {})});
    ASSERT_EQ(second.size(), 5u);
    for (const auto& r : second) ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(second[0].value["missing_invoice_numbers"], json::array({"2026-0002", "2026-0003"})) << second[0].text;
    EXPECT_EQ(issued_by(second, 3), "2026-0005");
    EXPECT_EQ(second[4].value, first[4].value);
    EXPECT_FALSE(fs::exists(home.app_data() / kFloorFile));
  }
}

// Such a file can only raise a counter, by a number the earlier version could have
// given out (it read its counters as 32-bit integers); whatever else it holds, or
// whatever lies in its place, is ignored and never refuses the unlock.
TEST(RestoreNumbers, AnEarlierVersionsFileNeverLowersACounterAndItsGarbageIsIgnored) {
  const auto now = fixed_now(kNow);
  TempHome base;
  issue_first(base);
  for (const auto& r : invoke(
           base, {unlock(), draft(1, "2026-11-20"), line(2, 2), send(2), draft(1, "2026-11-20"), line(3, 3), send(3)}))
    ASSERT_TRUE(r.ok) << r.text;
  // "pipe" and "link" put that in the file's place; the link's target would raise.
  struct Case {
    std::string what, file, issued;
    std::size_t records;
  };
  const std::vector<Case> cases = {
      {"below the counter", "next 2026 2\n", "2026-0004", 1},
      {"garbage only",
       "next 2026 viele\nnext 0 5\nnext 10000 5\nnext 2026 -3\nnext 2026 0\nnext 2026 5 6\nnext 2026x 9\n"
       "next 2026 9223372036854775807\nmissing 2026-07\nmissing 2026-00009\nmissing ENTWURF-3\nmissing\n\x01\xff\n",
       "2026-0004", 0},
      {"usable among garbage", "garbled\x01 line\nnext 2026 7\r\nnext 2026 6\n", "2026-0007", 1},
      {"beyond what it could give out", "next 2026 2147483649\nmissing 2026-2147483648\n", "2026-0004", 0},
      {"the most it could give out", "missing 2026-2147483647\n", "2026-2147483648", 1},
      {"pipe", "", "2026-0004", 0},
      {"link", "", "2026-0004", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    copy_store(base.app_data(), home.app_data());
    as_an_earlier_version_left_it(home);
    const fs::path file = home.app_data() / kFloorFile;
    TempDir elsewhere;
    if (c.what == "pipe") {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else if (c.what == "link") {
      write_file(elsewhere / "floor", "next 2026 99\n");
      fs::create_symlink(elsewhere / "floor", file);
    } else {
      write_file(file, c.file);
    }
    const auto r =
        invoke(home, {unlock(), draft(1, "2026-11-20"), line(4, 4), send(4), call("get_restored_invoice_numbers", {})});
    ASSERT_EQ(r.size(), 5u);
    for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
    EXPECT_EQ(issued_by(r, 3), c.issued);
    EXPECT_EQ(r[4].value.size(), c.records) << r[4].text;
    const bool lacking = c.what == "the most it could give out";
    EXPECT_EQ(r[0].value["missing_invoice_numbers"], lacking ? json::array({"2026-2147483647"}) : json(nullptr));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "left in place";
    if (c.what == "link") {
      EXPECT_EQ(read_file(elsewhere / "floor"), "next 2026 99\n");
    }
  }
}

}  // namespace restore_numbers_test
