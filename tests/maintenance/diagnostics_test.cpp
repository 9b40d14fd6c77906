/*
 * Checks the support archive at three levels: the ZIP built in memory from a database and log
 * folder, the text rule that forms the operating system's name, and the export command that writes
 * the archive to disk. The first level calls the builder on a Store, unpacks the returned bytes
 * with entries_of and compares names, metadata and JSON text. Entries are then read by position,
 * so the list of names or its size is asserted before any index is used. Tests that need a
 * database or a home folder create their own, which leaves them independent of the order they run
 * in.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <regex>

#include <nlohmann/json.hpp>

#include "commands/diagnostics/diagnostics.hpp"
#include "maintenance/diagnostics_fixture.hpp"
#include "helpers/fixed_now.hpp"
#include "helpers/invoke.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace diagnostics_test {

using namespace diag_test;
namespace dg = velmoran::commands::diagnostics;
using velmoran::AppError;
using velmoran::test::read_file;
using velmoran::test::write_file;

namespace {

// Parsing into ordered_json keeps the keys in the order of the text, so callers can compare the
// sequence too; the plain json type would sort them by name. Malformed text throws and fails the
// calling test.
std::vector<std::string> keys_of(const std::string& json_text) {
  std::vector<std::string> out;
  const auto j = nlohmann::ordered_json::parse(json_text);
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace

TEST(Diagnostics, ArchiveHoldsFactsCountsAndOnlyPlainLogFiles) {
  Store s;
  s.exec(
      "INSERT INTO patients (name, geburtsdatum, strasse, plz, ort) VALUES ('Erika Muster', '1980-01-01', 'Weg 1', "
      "'12345', 'Ort'), ('Max Muster', '1970-02-02', 'Weg 2', '12345', 'Ort')");
  s.exec("INSERT INTO therapien (patient_id, start_datum, status) VALUES (1, '2026-01-01', 'beendet')");
  // A folder whose name ends in .log shows that the extension alone does not admit an entry, and
  // the file written inside it below shows that sub-folders are not searched.
  fs::create_directories(s.logs / "sub.log");
  write_file(s.logs / "velmoran.log", "[2026-01-01][10:00:00][INFO][velmoran_lib] id=7\n");
  write_file(s.logs / "notes.txt", "not a log");
  write_file(s.logs / "OLD.LOG", "capital extension");
  // A name that is only a leading dot and letters has an empty extension by the rules of
  // std::filesystem::path, so this file must stay out.
  write_file(s.logs / ".log", "no extension");
  write_file(s.logs / "sub.log" / "inner.log", "inside a sub-folder");
  // A link in the log folder must not carry the database into the archive.
  fs::create_symlink(s.scoped.app_data() / "velmoran.db", s.logs / "store.log");

  // Taken before the build, so that the entry times can be compared with it further down.
  const auto before = std::time(nullptr);
  auto zip = dg::build_support_diagnostics_zip(s.app, s.state);
  ASSERT_TRUE(zip) << zip.error().to_string();
  const auto entries = entries_of(*zip);
  ASSERT_EQ(names_of(entries), (std::vector<std::string>{"system_info.json", "database_stats.json",
                                                         "praxis_settings.json", "logs/velmoran.log"}));
  EXPECT_EQ(entries[3].data, read_file(s.logs / "velmoran.log"));
  for (const auto& e : entries) {
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.opsys, ZIP_OPSYS_UNIX) << e.name;
    // The upper 16 bits of the external attributes hold the Unix mode. The mask keeps file type
    // and permissions, and 0100644 is a regular file with rw-r--r--.
    EXPECT_EQ((e.attributes >> 16) & 0170777, 0100644u) << e.name;
    // All entries share one time, which is why checking the clock on entry 0 alone is enough
    // below.
    EXPECT_EQ(e.mtime, entries[0].mtime) << e.name;
  }
  // libzip reads the DOS fields as local time; read as UTC they are the time of the build.
  std::tm fields{};
  localtime_r(&entries[0].mtime, &fields);
  // The margin covers the two-second steps of DOS times as well as the time the build itself
  // takes.
  EXPECT_LE(std::abs(timegm(&fields) - before), 10);

  const auto sys = nlohmann::ordered_json::parse(entries[0].data);
  EXPECT_EQ(keys_of(entries[0].data),
            (std::vector<std::string>{"app_version", "os_name", "os_version", "arch", "timestamp"}));
  EXPECT_EQ(sys["app_version"], "0.6.1");
  EXPECT_EQ(sys["os_name"], "linux");
  EXPECT_EQ(sys["arch"], "x86_64");
  EXPECT_EQ(sys["os_version"], dg::query_os_version());
  // The offset must be numeric, such as +01:00, so a trailing Z would fail. Fractional seconds may
  // be absent or have exactly 3, 6 or 9 digits.
  EXPECT_TRUE(std::regex_match(sys["timestamp"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)")))
      << sys["timestamp"];
  // Compared as raw text, which fixes key order, two-space indentation and the missing final
  // newline along with the counts: two patients and one therapy were inserted above.
  EXPECT_EQ(
      entries[1].data,
      "{\n  \"patienten_count\": 2,\n  \"therapien_count\": 1,\n  \"sitzungen_count\": 0,\n  \"rechnungen_count\": 0,\n"
      "  \"dokumente_count\": 0,\n  \"mahnungen_count\": 0\n}");
  // No practice row: the defaults.
  EXPECT_EQ(entries[2].data,
            "{\n  \"has_praxisname\": false,\n  \"has_inhaber\": false,\n  \"has_bankverbindung\": false,\n"
            "  \"default_steigerungsfaktor\": 2.3,\n  \"zahlungsfrist_tage\": 14,\n  \"mahnfrist_tage\": 14\n}");
  EXPECT_EQ(zip->find("Muster"), std::string::npos);
}

TEST(Diagnostics, PracticeSummaryReportsPresenceOnly) {
  struct Case {
    const char* values;  // praxisname, inhaber, bank_iban, factor, zahlungsfrist, mahnfrist
    const char* expected;
  };
  // In the first row an empty name and a NULL IBAN count as absent, while a single space counts as
  // present because nothing is trimmed; the NULL numbers fall back to the defaults. In the second
  // row the factor 3 must come out as 3.0, still a floating-point number.
  const Case cases[] = {
      {"'', ' ', NULL, NULL, NULL, NULL",
       R"({"has_praxisname":false,"has_inhaber":true,"has_bankverbindung":false,)"
       R"("default_steigerungsfaktor":2.3,"zahlungsfrist_tage":14,"mahnfrist_tage":14})"},
      {"'Praxis Dr. Geheim', 'Dr. Geheim', 'DE02120300000000202051', 3, 30, 21",
       R"({"has_praxisname":true,"has_inhaber":true,"has_bankverbindung":true,)"
       R"("default_steigerungsfaktor":3.0,"zahlungsfrist_tage":30,"mahnfrist_tage":21})"},
  };
  Store s;
  for (const auto& c : cases) {
    // Each case inserts its row under id 1, so the row of the previous case has to go first.
    s.exec("DELETE FROM praxis_stammdaten");
    s.exec(std::string("INSERT INTO praxis_stammdaten (id, strasse, plz, ort, praxisname, inhaber, bank_iban, "
                       "default_steigerungsfaktor, zahlungsfrist_tage, mahnfrist_tage) VALUES (1, 'S', 'P', 'O', ") +
           c.values + ")");
    auto zip = dg::build_support_diagnostics_zip(s.app, s.state);
    ASSERT_TRUE(zip) << zip.error().to_string();
    const auto entries = entries_of(*zip);
    ASSERT_EQ(entries.size(), 3u) << "no log folder: the three JSON entries only";
    EXPECT_EQ(nlohmann::ordered_json::parse(entries[2].data).dump(), c.expected) << c.values;
    // The dump above drops whitespace, so the space after the colon is checked on the original
    // text.
    EXPECT_NE(entries[2].data.find("\"default_steigerungsfaktor\": "), std::string::npos);
    EXPECT_EQ(zip->find("Geheim"), std::string::npos);
    EXPECT_EQ(zip->find("DE0212"), std::string::npos);
  }
}

TEST(Diagnostics, StatementFailureAndLockedStore) {
  Store s;
  fs::create_directories(s.logs);  // empty log folder
  auto ok = dg::build_support_diagnostics_zip(s.app, s.state);
  ASSERT_TRUE(ok);
  EXPECT_EQ(entries_of(*ok).size(), 3u);

  // One table that cannot be counted must fail the whole build with an SQL error instead of giving
  // a partial archive. This comes after the successful build because the store stays damaged.
  s.exec("DROP TABLE mahnungen");
  auto broken = dg::build_support_diagnostics_zip(s.app, s.state);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), AppError::Kind::Sql);

  (void)s.state.clear();
  auto locked = dg::export_diagnostics(s.app, s.state);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), AppError::Kind::DatabaseNotInitialized);
  // The refused export must not leave its target folder behind.
  EXPECT_FALSE(fs::exists(s.dir.path() / "Documents/Velmoran/Diagnose"));
}

TEST(Diagnostics, OsVersionFromReleaseFileAndKernel) {
  struct Case {
    std::string release, kernel, expected;
  };
  // PRETTY_NAME wins over NAME and VERSION_ID, and trailing carriage returns are dropped. Without
  // it NAME and VERSION are joined, quotes of either kind are removed and escaped ones restored.
  // The kernel follows in parentheses unless it is empty. With no usable name the result is plain
  // Linux, even when a kernel such as 6.1 is given.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\r\r\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "6.1.0-18-amd64\r\n", "Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)"},
      {"NAME=Fedora\nVERSION='40 (Workstation)'\n", "", "Fedora 40 (Workstation)"},
      {"NAME=\"Say \\\"hi\\\"\"\n", "6.8", "Say \"hi\" (6.8)"},
      {"# comment only\nID=debian\n", "6.1", "Linux"},
      {"", "", "Linux"},
  };
  for (const auto& c : cases) EXPECT_EQ(dg::os_version_from(c.release, c.kernel), c.expected) << c.release;
  EXPECT_FALSE(dg::query_os_version().empty());
}

TEST(Diagnostics, ExportThroughTheCommand) {
  const auto now = velmoran::test::fixed_now("2031-03-04T05:06:07");  // the archive's name and times
  velmoran::test::TempHome home;
  const fs::path dir = home.path() / "Documents/Velmoran/Diagnose";
  const auto r = velmoran::test::invoke(home, {R"(["init_database",{"password":"geheim-diag-1"}])",
                                               R"(["export_diagnostics",{}])", R"(["export_diagnostics",{}])"});
  ASSERT_EQ(r.size(), 3u);
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  // Kept from the reply to init_database so that the archive's entries can be searched for it at
  // the end.
  const std::string recovery = r[0].value["recovery_code"];
  const auto& info = r[2].value;
  EXPECT_EQ(keys_of(r[2].text), (std::vector<std::string>{"filename", "path", "size_bytes"}));
  const std::string name = info["filename"];
  EXPECT_EQ(name, "velmoran-diagnose-2031-03-04-05-06-07.zip");
  EXPECT_EQ(info["path"], (dir / name).string());
  EXPECT_EQ(info["size_bytes"].get<std::uint64_t>(), fs::file_size(dir / name));
  std::size_t archives = 0;
  // The comparison adds 1 for a .zip file and 0 for anything else in the folder.
  for (const auto& e : fs::directory_iterator(dir)) archives += e.path().extension() == ".zip";
  EXPECT_EQ(archives, r[1].value["filename"] == r[2].value["filename"] ? 1u : 2u) << "same second: replaced";

  // The second archive carries the log, with the first export's line, and no secret.
  const auto entries = entries_of(read_file(dir / name));
  ASSERT_EQ(names_of(entries), (std::vector<std::string>{"system_info.json", "database_stats.json",
                                                         "praxis_settings.json", "logs/velmoran.log"}));
  EXPECT_NE(entries[3].data.find("Diagnostics exported to: " + r[1].value["path"].get<std::string>()),
            std::string::npos);
  // Months count from 0 and years from 1900, so this is 2031-03-04 04:06:07 UTC. The file name
  // shows 05:06:07, so the expectation needs a local time one hour ahead of UTC.
  std::tm utc{.tm_sec = 7, .tm_min = 6, .tm_hour = 4, .tm_mday = 4, .tm_mon = 2, .tm_year = 131};
  const std::time_t instant = timegm(&utc);
  for (const auto& e : entries) {
    // libzip reads the DOS fields as local time; they hold UTC, to two seconds.
    std::tm fields{};
    localtime_r(&e.mtime, &fields);
    // DOS times store even seconds only, so the odd second 7 cannot come back exactly.
    EXPECT_NEAR(static_cast<double>(timegm(&fields)), static_cast<double>(instant), 2) << e.name;
    EXPECT_EQ(e.data.find("geheim-diag-1"), std::string::npos) << e.name;
    EXPECT_EQ(e.data.find(recovery), std::string::npos) << e.name;
  }
}

}  // namespace diagnostics_test
