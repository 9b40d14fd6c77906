// An invoice number is given once only, also across a restore: after an older
// backup replaces the store, new invoices are numbered above every number the
// replaced store had given out, and the next unlock names the issued invoices
// the backup does not hold.
#include <gtest/gtest.h>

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
