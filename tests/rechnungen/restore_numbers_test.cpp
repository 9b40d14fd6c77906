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

  // Restored while the store is open, as the page does. The backup's invoice 1 is
  // the highest id there, so the next draft is invoice 2 again, under the draft
  // number Bernd's invoice had: its export keeps his file and takes a name of its own.
  const auto after = invoke(home, {unlock(), call("restore_backup", {{"backupPath", archive}, {"password", kPassword}}),
                                   unlock(), draft(1, "2026-11-20"), line(2, 4), export_pdf(2, "ENTWURF-2"), send(2),
                                   export_pdf(2, "2026-0004"), export_pdf(2, "2026-0004"), call("get_rechnungen", {})});
  ASSERT_EQ(after.size(), 10u);
  for (const auto& r : after) ASSERT_TRUE(r.ok) << r.text;
  // The restore's reply stays; the unlock after it names what the backup lacks.
  EXPECT_EQ(after[1].value, "Backup restored successfully. Please unlock the database to continue.");
  EXPECT_EQ(after[2].value["missing_invoice_numbers"], json::array({"2026-0002", "2026-0003"})) << after[2].text;
  std::set<std::string> numbers;
  for (const auto& r : after[9].value) numbers.insert(r["rechnungsnummer"].get<std::string>());
  EXPECT_EQ(numbers, (std::set<std::string>{"2026-0001", "2026-0004"}));
  EXPECT_EQ(std::filesystem::path(after[5].value.get<std::string>()).filename(), "Rechnung_ENTWURF-2-2.pdf");
  EXPECT_EQ(read_file(bernd_draft), bernd_draft_bytes) << "Bernd's draft document was overwritten";
  EXPECT_EQ(read_file(bernd_pdf), bernd_bytes) << "Bernd's invoice was overwritten";
  // The same invoice exported again keeps its one file.
  EXPECT_EQ(after[8].value, after[7].value);

  // Told once: the next unlock names nothing, and numbering goes on from there.
  const auto later = invoke(home, {unlock(), draft(2, "2026-11-20"), line(3, 2), send(3)});
  ASSERT_EQ(later.size(), 4u);
  EXPECT_TRUE(later[0].value["missing_invoice_numbers"].is_null()) << later[0].text;
  ASSERT_TRUE(later[3].ok) << later[3].text;
  EXPECT_EQ(velmoran::test::Store(home).lines("SELECT rechnungsnummer FROM rechnungen WHERE id = 3"),
            std::vector<std::string>{"2026-0005"});
}

}  // namespace restore_numbers_test
