/*
 * Runs the migration scripts on temporary databases and checks the schema, the converted rows and
 * the version they leave. Most tests take one path: first_migrations(n) brings a file to an older
 * version, rows are inserted as that version stored them, to_latest carries them on, and queries
 * read the result. to_latest continues from the version recorded in the file, so calling it again
 * with a longer list runs just the scripts in between. Other tests cover the building of the list
 * itself, runs that must fail without a trace, the query plans the indexes allow, and the way back
 * through the down scripts.
 */
#include "db/migrations.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "store_fixtures.hpp"

namespace velmoran::db {
namespace {

using test::check;
using test::first_migrations;
using test::open_test_db;
using test::query_int;
using test::query_rows;
using test::query_text;
using test::TempDir;
using Rows = std::vector<std::string>;

// Points into the source tree, so rewriting the golden file changes the copy kept with the
// sources.
const std::filesystem::path kGolden = std::filesystem::path(VELMORAN_TEST_SOURCE_DIR) / "tests/fixtures/schema-v24.sql";

// The schema as the engine records it, line ends normalised.
std::string schema_dump(Connection& conn) {
  std::string out;
  // Indexes that SQLite makes for UNIQUE and PRIMARY KEY have no SQL text, and NULL would lose
  // them in the dump. The sorting makes the result independent of the order of creation.
  for (const auto& row : query_rows(conn,
                                    "SELECT type || ' ' || name || ' on ' || tbl_name, coalesce(sql, '(automatic)') "
                                    "FROM sqlite_master ORDER BY type, name")) {
    // query_rows joins the columns with a bar. Only the first one separates header and SQL, since
    // the SQL may contain bars of its own.
    const auto bar = row.find('|');
    out += "-- " + row.substr(0, bar) + "\n" + row.substr(bar + 1) + ";\n\n";
  }
  // SQLite keeps the text of a CREATE statement as it was written, including the carriage returns
  // of the scripts.
  std::string normalised;
  for (char c : out)
    if (c != '\r') normalised += c;
  return normalised;
}

TEST(MigrationList, HoldsTheFoldersInOrder) {
  const auto& list = load_migrations();
  const std::vector<std::string> names = {"0001-initial_schema",
                                          "0002-dokumente",
                                          "0003-sitzungen-cascade",
                                          "0004-steigerungsfaktor",
                                          "0005-begruendungen",
                                          "0006-gobd-rechnungen",
                                          "0007-geplante-sitzungen",
                                          "0008-praxis-logo",
                                          "0009-goa-tarife-unique",
                                          "0010-mahnungen",
                                          "0011-remove_gemahnt_status",
                                          "0012-einwilligungen",
                                          "0013-rechnung-diagnose",
                                          "0014-arbeitszeiten",
                                          "0015-app-settings",
                                          "0016-goa-punktzahl",
                                          "0017-rechnung-snapshots",
                                          "0018-rechnung-vorlage-storno-bezug",
                                          "0019-mahnung-snapshots",
                                          "0020-patienten-suche",
                                          "0021-wiederherstellung-nummern",
                                          "0022-patienten-suchtext",
                                          "0023-faktoren-uhrzeiten",
                                          "0024-patienten-suchname"};
  // Must stop the test on a mismatch, because the loop indexes names by the length of list.
  ASSERT_EQ(list.size(), names.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].number, static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(list[i].name, names[i]);
    // The first four migrations have no way back; the down scripts begin with number 5, at index
    // 4.
    EXPECT_EQ(list[i].down.has_value(), i + 1 >= 5) << list[i].name;
    // A script whose line ends were converted to LF fails here.
    EXPECT_NE(list[i].up.find("\r\n"), std::string::npos) << list[i].name << " has CRLF line ends";
  }
  // The same address both times: the list is built once and shared, so references to it stay good.
  EXPECT_EQ(&list, &load_migrations());
}

TEST(MigrationList, RefusesFoldersThatDoNotFormAList) {
  // The entry is given a pointer into the text, so the text must outlive it. Literals do.
  auto file = [](std::string_view path, std::string_view text) {
    return host::EmbeddedFile{path, reinterpret_cast<const unsigned char*>(text.data()), text.size(), text.size(),
                              false};
  };
  // C3 opens a sequence of two bytes, but 28 is not a continuation byte. The string is a named
  // variable so that its bytes live as long as the cases that point to them.
  const std::string bad_utf8 = "SELECT '\xC3\x28';";
  // Each set breaks one rule. In "repeat" the names 0001-a and 1-b differ as text but both give
  // the number 1; in "gap" the number 2 is absent.
  const std::vector<std::pair<std::string, std::vector<host::EmbeddedFile>>> cases = {
      {"no number", {file("initial/up.sql", "SELECT 1;")}},
      {"no hyphen", {file("0001/up.sql", "SELECT 1;")}},
      {"gap", {file("0001-a/up.sql", "SELECT 1;"), file("0003-c/up.sql", "SELECT 1;")}},
      {"repeat", {file("0001-a/up.sql", "SELECT 1;"), file("1-b/up.sql", "SELECT 1;")}},
      {"no up.sql", {file("0001-a/up.sql", "SELECT 1;"), file("0002-b/down.sql", "SELECT 1;")}},
      {"not UTF-8", {file("0001-a/up.sql", bad_utf8)}},
  };
  for (const auto& [what, files] : cases) EXPECT_FALSE(build_migration_list(files)) << what;

  // Given out of order on purpose: the list is sorted by number, and the down script joins the up
  // script of its folder.
  auto ok = build_migration_list(std::vector{file("0002-b/up.sql", "SELECT 2;"), file("0001-a/up.sql", "SELECT 1;"),
                                             file("0002-b/down.sql", "SELECT 3;")});
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[1].name, "0002-b");
  EXPECT_EQ((*ok)[1].down, "SELECT 3;");
}

TEST(Migrations, EmptyFileReachesTheLatestVersionWithTheGoldenSchema) {
  TempDir dir;
  auto conn = open_test_db(dir / "velmoran.db");
  // A new file has user_version 0, which is reported as a kind of its own and not as Inside(0).
  EXPECT_EQ(check(current_version(conn), "version"), (SchemaVersion{SchemaVersion::Kind::NoneSet, 0}));
  check(to_latest(conn), "migrate");
  const auto after = check(current_version(conn), "version");
  EXPECT_EQ(after.to_string(), "Inside(24)");
  // Enforcement belongs to the connection, not to the file, so a migration that switches it off
  // has to switch it on again before it returns.
  EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);

  // These rows come from the migrations themselves, which is why a fresh file already has them.
  EXPECT_EQ(
      query_rows(conn, "SELECT id, text FROM begruendungen ORDER BY id"),
      (Rows{"1|Erhöhter Zeitaufwand aufgrund komplexer Symptomatik",
            "2|Besondere Schwierigkeit der Behandlung durch komorbide Störungen",
            "3|Überdurchschnittlicher Dokumentationsaufwand", "4|Krisenintervention mit erhöhtem zeitlichem Aufwand",
            "5|Behandlung unter erschwerten Umständen (z.B. sprachliche Barrieren)",
            "6|Besonders zeitintensive diagnostische Abklärung"}));
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM rechnungsnummer_counter"), 0);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM goa_tarife"), 0);

  const std::string dump = schema_dump(conn);
  // With the variable set the dump replaces the golden file and the test ends here as skipped, so
  // such a run compares nothing.
  if (std::getenv("VELMORAN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGolden, std::ios::binary) << dump;
    GTEST_SKIP() << "golden schema written to " << kGolden;
  }
  EXPECT_EQ(dump, test::read_bytes(kGolden)) << "set VELMORAN_UPDATE_GOLDEN=1 to rewrite the golden file";

  // At the latest version nothing runs again.
  check(conn.exec("DELETE FROM begruendungen WHERE id = 1"), "delete");
  check(to_latest(conn), "migrate again");
  // Five and not six: the deleted row was not seeded again.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM begruendungen"), 5);
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 24);
}

// An invoice position names a session of a version-2 database. Rebuilding
// sitzungen with enforcement on would null the reference on DROP TABLE.
TEST(Migrations, RebuildOfSitzungenKeepsPositionsLinkedAndCascadesAfterwards) {
  TempDir dir;
  auto conn = open_test_db(dir / "velmoran.db");
  // Version 2 is the last one before 0003 rebuilds sitzungen, so the rows below go through that
  // rebuild.
  check(to_latest(conn, first_migrations(2)), "to version 2");
  check(conn.exec(R"sql(
    INSERT INTO patients (id, name, geburtsdatum, strasse, plz, ort) VALUES (1, 'P', '1980-01-01', 'S', '1', 'O');
    INSERT INTO termine (id, datum, uhrzeit) VALUES (1, '2024-01-01', '10:00');
    INSERT INTO therapien (id, patient_id, start_datum, status, bewilligte_sitzungen) VALUES (1, 1, '2024-01-01', 'laufend', 24);
    INSERT INTO sitzungen (id, termin_id, therapie_id, goa_code) VALUES (7, 1, 1, '870');
    INSERT INTO rechnungen (id, patient_id, rechnungsnummer, rechnungsdatum, status) VALUES (1, 1, '2024-1', '2024-02-01', 'versendet');
    INSERT INTO rechnungs_positionen (id, rechnung_id, sitzung_id, beschreibung, betrag) VALUES (1, 1, 7, 'Sitzung', 100.5);
  )sql"),
        "fixture");
  // The migration has to start with enforcement on, or the test would pass even if the rebuild did
  // not switch it off.
  ASSERT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);

  check(to_latest(conn), "migrate");
  EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);
  // The position still names session 7. Its old amount has become the single fee at factor 1.0, so
  // 100.5 times 1.0 gives the same total.
  EXPECT_EQ(query_rows(conn, "SELECT sitzung_id, einzelbetrag, steigerungsfaktor FROM rechnungs_positionen"),
            Rows{"7|100.5|1.0"});
  // A patient from before the column existed gets the default factor.
  EXPECT_EQ(query_rows(conn, "SELECT steigerungsfaktor FROM patients"), Rows{"2.3"});
  // The planned sessions take over the 24 approved ones.
  EXPECT_EQ(query_rows(conn, "SELECT geplante_sitzungen FROM therapien"), Rows{"24"});

  // Deleting the therapy removes its session by cascade, but the invoice position stays and only
  // loses its reference.
  check(conn.exec("DELETE FROM therapien WHERE id = 1"), "delete therapy");
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sitzungen"), 0);
  EXPECT_EQ(query_rows(conn, "SELECT sitzung_id FROM rechnungs_positionen"), Rows{"NULL"});
}

TEST(Migrations, DataRulesOfTheLaterScripts) {
  TempDir dir;
  auto conn = open_test_db(dir / "velmoran.db");
  check(to_latest(conn, first_migrations(5)), "to version 5");
  // The numbers mix padded and unpadded forms, a draft and a foreign form, and two tariffs share
  // code and start date, so that each rule below has something to decide.
  check(conn.exec(R"sql(
    INSERT INTO patients (id, name, geburtsdatum, strasse, plz, ort) VALUES (1, 'P', '1980-01-01', 'S', '1', 'O');
    INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES
      (1, '2024-0012', '2024-03-01', 'versendet'), (1, '2024-7', '2024-02-01', 'gemahnt'),
      (1, 'ENTWURF-3', '2024-04-01', 'entwurf'), (1, 'R-1', '2024-04-01', 'bezahlt'),
      (1, '2023-0004', '2023-12-01', 'gemahnt');
    INSERT INTO goa_tarife (id, code, beschreibung, betrag, gueltig_ab) VALUES
      (4, '870', 'first', 43.72, '2013-01-01'), (9, '870', 'duplicate', 50.0, '2013-01-01'),
      (11, '870', 'later', 45.0, '2020-01-01');
  )sql"),
        "fixture");

  // 0006 counts final numbers by value; drafts and foreign forms get no row.
  check(to_latest(conn, first_migrations(6)), "to version 6");
  // For 2024 the numbers are 12 and 7, so the next is 13. Compared as text, "7" would beat "0012"
  // and the counter would give 8, then run into 12 again later.
  EXPECT_EQ(query_rows(conn, "SELECT jahr, naechste_nummer FROM rechnungsnummer_counter ORDER BY jahr"),
            (Rows{"2023|5", "2024|13"}));

  // 0009 keeps the lowest id of each (code, gueltig_ab) pair.
  check(to_latest(conn, first_migrations(9)), "to version 9");
  // Ids 4 and 9 share code and date, so 9 goes. Id 11 has the same code but a later start and
  // stays.
  EXPECT_EQ(query_rows(conn, "SELECT id, beschreibung FROM goa_tarife ORDER BY id"), (Rows{"4|first", "11|later"}));

  // 0011 stores no 'gemahnt' any more.
  check(to_latest(conn, first_migrations(10)), "to version 10");
  // Still two at version 10, which shows that the change below is made by a later script.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM rechnungen WHERE status = 'gemahnt'"), 2);
  // Both reminded invoices return to 'versendet' and join the one that had it from the start,
  // three in all. The draft and the paid invoice keep their status.
  check(to_latest(conn, first_migrations(15)), "to version 15");
  EXPECT_EQ(query_rows(conn, "SELECT rechnungsnummer FROM rechnungen WHERE status = 'versendet' ORDER BY id"),
            (Rows{"2024-0012", "2024-7", "2023-0004"}));

  // 0016 empties the tariffs; their ids start again from 1.
  check(to_latest(conn), "to version 20");
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM goa_tarife"), 0);
  check(conn.exec(
            "INSERT INTO goa_tarife (code, beschreibung, punktzahl, gueltig_ab) VALUES ('1', 'x', 1, '2013-01-01')"),
        "insert");
  // Id 11 was in use before the table was emptied, so a 1 shows that no old sequence is carried
  // on.
  EXPECT_EQ(conn.last_insert_rowid(), 1);
}

// 0023 rounds factors of more than two decimals once (patients, the practice,
// drafts' lines, each priced again) with an audit row per change, leaves issued
// invoices as issued, and writes appointment times as HH:MM.
TEST(Migrations, FactorsGetTwoDecimalsAndTimesTheirTwoDigitHour) {
  TempDir dir;
  auto conn = open_test_db(dir / "velmoran.db");
  // Stops short of 0023, so that rows with long factors and loose times can still be put in as
  // older files hold them.
  check(to_latest(conn, first_migrations(20)), "to version 20");
  check(conn.exec(R"sql(
    INSERT INTO patients (id, name, geburtsdatum, strasse, plz, ort, steigerungsfaktor) VALUES
      (1, 'A', '1980-01-01', 'S', '1', 'O', 2.345), (2, 'B', '1980-01-01', 'S', '1', 'O', 2.3),
      (3, 'C', '1980-01-01', 'S', '1', 'O', 2.344), (4, 'D', '1980-01-01', 'S', '1', 'O', 3);
    INSERT INTO praxis_stammdaten (id, praxisname, inhaber, strasse, plz, ort, default_steigerungsfaktor)
      VALUES (1, 'P', 'I', 'S', '1', 'O', 1.005);
    INSERT INTO rechnungen (id, patient_id, rechnungsnummer, rechnungsdatum, status) VALUES
      (1, 1, 'ENTWURF-1', '2026-01-15', 'entwurf'), (2, 1, '2026-0001', '2026-01-15', 'versendet');
    INSERT INTO rechnungs_positionen (id, rechnung_id, beschreibung, einzelbetrag, steigerungsfaktor, betrag) VALUES
      (1, 1, '870', 43.72, 2.345, 102.51), (2, 1, '870', 43.72, 2.3, 100.55), (3, 1, 'frei', NULL, 1.5055, 20.0),
      (4, 2, '870', 43.72, 2.345, 102.51);
    INSERT INTO termine (id, datum, uhrzeit) VALUES
      (1, '2026-01-10', '9:00'), (2, '2026-01-10', ' 10:30 '), (3, '2026-01-10', '09:05'), (4, '2026-01-10', 'abc'),
      (5, '2026-01-10', '25:00'), (6, '2026-01-10', '7:5'), (7, '2026-01-10', '8:15:00');
  )sql"),
        "fixture");
  // Cleared so that the audit rows counted below come from the migration alone and not from the
  // fixture.
  check(conn.exec("DELETE FROM audit_logs"), "no audit rows yet");
  check(to_latest(conn), "to the latest version");

  // 2.345 goes up and 2.344 down. The factors 2.3 and 3 already fit in two decimals and are left
  // alone, without an audit row.
  EXPECT_EQ(query_rows(conn, "SELECT id, steigerungsfaktor FROM patients ORDER BY id"),
            (Rows{"1|2.35", "2|2.3", "3|2.34", "4|3.0"}));
  // The double nearest to 1.005 lies just below it, so rounding the binary value would give 1.0.
  // The result 1.01 needs the decimal digits to be rounded.
  EXPECT_EQ(query_rows(conn, "SELECT default_steigerungsfaktor FROM praxis_stammdaten"), Rows{"1.01"});
  // 750 points at 2.35 are 102.73 €; a line without a single fee keeps its amount.
  EXPECT_EQ(query_rows(conn, "SELECT id, steigerungsfaktor, betrag FROM rechnungs_positionen ORDER BY id"),
            (Rows{"1|2.35|102.73", "2|2.3|100.55", "3|1.51|20.0", "4|2.345|102.51"}));
  EXPECT_EQ(query_rows(conn,
                       "SELECT table_name, record_id, field_name, old_value, new_value FROM audit_logs "
                       "WHERE action = 'UPDATE' ORDER BY id"),
            (Rows{"patients|1|steigerungsfaktor|2.345|2.35", "patients|3|steigerungsfaktor|2.344|2.34",
                  "praxis_stammdaten|1|default_steigerungsfaktor|1.005|1.01",
                  "rechnungs_positionen|1|steigerungsfaktor|2.345|2.35", "rechnungs_positionen|1|betrag|102.51|102.73",
                  "rechnungs_positionen|3|steigerungsfaktor|1.5055|1.51"}));
  // The same six rows without the filter on UPDATE, so the migration logs no other action.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM audit_logs"), 6);
  // Spaces and seconds are dropped and a single-digit hour is padded. What is no clear time stays
  // as written: "abc", hour 25, and "7:5" with its one-digit minute.
  EXPECT_EQ(query_rows(conn, "SELECT uhrzeit FROM termine ORDER BY id"),
            (Rows{"09:00", "10:30", "09:05", "abc", "25:00", "7:5", "08:15"}));
  // Temporary objects live as long as the connection, so anything a script left behind would still
  // be listed here.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sqlite_temp_master"), 0);
}

TEST(Migrations, HigherVersionFailsAndLeavesTheFileUnchanged) {
  TempDir dir;
  const auto path = dir / "velmoran.db";
  {
    // The inner scope closes the connection before the bytes are read, so that before holds the
    // finished file.
    auto conn = open_test_db(path);
    check(to_latest(conn), "migrate");
    check(conn.exec("PRAGMA user_version = 25"), "set version");
  }
  const std::string before = test::read_bytes(path);
  auto conn = open_test_db(path);
  // One above the 24 known migrations, as a file from a newer program would have.
  EXPECT_EQ(check(current_version(conn), "version").to_string(), "Outside(25)");
  auto r = to_latest(conn);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("25"), std::string::npos);
  // Opening the file, reading its version and the refused migration must not write a single byte.
  EXPECT_EQ(test::read_bytes(path), before);
}

TEST(Migrations, FailingScriptLeavesVersionAndDataAsTheyWere) {
  TempDir dir;
  auto conn = open_test_db(dir / "velmoran.db");
  check(to_latest(conn, first_migrations(2)), "to version 2");
  check(conn.exec(
            "INSERT INTO patients (name, geburtsdatum, strasse, plz, ort) VALUES ('P', '1980-01-01', 'S', '1', 'O')"),
        "fixture");
  // Taken at version 2, before any of the scripts below has run.
  const std::string schema_before = schema_dump(conn);

  // Migrations 3 to 5 as shipped, then one that fails part-way.
  MigrationList list = first_migrations(5);
  // The first statement succeeds and the second names a table that does not exist, so the failure
  // leaves real work to undo. The carriage returns match the line ends of the shipped scripts.
  list.push_back(
      Migration{6, "0006-broken", "CREATE TABLE extra (id INTEGER);\r\nINSERT INTO missing VALUES (1);\r\n", {}});
  auto r = to_latest(conn, list);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("0006-broken"), std::string::npos);
  EXPECT_NE(r.error().message.find("no such table: missing"), std::string::npos);

  // A transaction left open would keep the half-done changes visible on this connection and hold
  // its locks.
  EXPECT_FALSE(conn.in_transaction());
  // 2 and not 5: migrations 3 to 5 succeeded in this run but are undone with the broken one, so a
  // run counts as a whole or not at all.
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 2);
  // Enforcement has to come back on the failing path too.
  EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(schema_dump(conn), schema_before);
  EXPECT_EQ(query_rows(conn, "SELECT name FROM patients"), Rows{"P"});

  // The next run starts again from version 2.
  check(to_latest(conn), "migrate");
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 24);
}

// The query's plan reads `index` and sorts nothing.
void expect_indexed(Connection& conn, const std::string& explain, const std::string& index) {
  // The plan is text. "INDEX " plus the name also matches "COVERING INDEX", and SQLite writes
  // "TEMP B-TREE" when it has to sort. Both texts are printed on failure, since the planner's
  // choice is hard to guess from the query alone.
  std::string plan;
  for (const auto& row : query_rows(conn, explain)) plan += row + "\n";
  EXPECT_NE(plan.find("INDEX " + index), std::string::npos) << explain << "\n" << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << explain << "\n" << plan;
}

// A file written before the audit action index existed gets it at its next
// opening, without a new schema version; the audit reads are then served by
// indexes in the order they answer, without sorting.
TEST(Migrations, OpeningAddsTheAuditActionIndexWithoutANewVersion) {
  TempDir dir;
  auto conn = open_test_db(dir / "velmoran.db");
  check(to_latest(conn), "migrate");
  // The version stays 24, so no script is due at the next call; the index must come from a step
  // that runs regardless of the version.
  check(conn.exec("DROP INDEX idx_audit_logs_action"), "as an older file");
  check(to_latest(conn), "open again");
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 24);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_audit_logs_action'"), 1);

  const std::string select =
      "EXPLAIN QUERY PLAN SELECT id, timestamp, action, table_name, record_id, field_name, "
      "old_value, new_value FROM audit_logs ";
  // The first query needs no sort only if timestamp follows action in the index. In the second the
  // tilde sorts after digits, spaces and letters, so "2026-03-11~" lies behind every time on the
  // 11th but before the 12th, and the range covers both days.
  const std::pair<std::string, std::string> plans[] = {
      {"WHERE action = 'UPDATE' ORDER BY timestamp DESC", "idx_audit_logs_action"},
      {"WHERE timestamp >= '2026-03-10' AND timestamp < '2026-03-11' || '~' ORDER BY timestamp DESC",
       "idx_audit_logs_timestamp"},
  };
  for (const auto& [tail, index] : plans) expect_indexed(conn, select + tail, index);
}

// The whole lists come in index order: at ten thousand rows a sort of the
// whole list at every call grows faster than the list. The patients are counted
// along the narrowest index.
TEST(Migrations, ListsReadInIndexOrder) {
  TempDir dir;
  auto conn = open_test_db(dir / "velmoran.db");
  check(to_latest(conn), "migrate");
  // The table that gives the order has to lead its join: starting from patients, therapies would
  // come out patient by patient and need a sort. EXPLAIN QUERY PLAN does not run the query, so the
  // tables can stay empty.
  const std::pair<std::string, std::string> plans[] = {
      {"SELECT COUNT(*) FROM patients", "idx_patients_id"},
      {"SELECT id, name, geburtsdatum, telefon, email, strasse, plz, ort, steigerungsfaktor FROM patients "
       "ORDER BY folded_name, name",
       "idx_patients_folded_name"},
      {"SELECT t.id, t.dauer, t.notiz, ta.grund FROM termine t LEFT JOIN terminabsagen ta ON ta.termin_id = t.id "
       "ORDER BY t.datum, t.uhrzeit",
       "idx_termine_datum_uhrzeit"},
      {"SELECT t.id, t.status, p.name FROM therapien t INNER JOIN patients p ON t.patient_id = p.id "
       "ORDER BY t.start_datum DESC",
       "idx_therapien_start_datum"},
      {"SELECT r.id, r.status, p.name FROM rechnungen r INNER JOIN patients p ON r.patient_id = p.id "
       "ORDER BY r.rechnungsdatum DESC",
       "idx_rechnungen_rechnungsdatum"},
      {"SELECT m.id, m.mahnstufe, r.rechnungsnummer FROM mahnungen m INNER JOIN rechnungen r ON m.rechnung_id = r.id "
       "ORDER BY m.mahndatum DESC",
       "idx_mahnungen_mahndatum"},
  };
  for (const auto& [sql, index] : plans) expect_indexed(conn, "EXPLAIN QUERY PLAN " + sql, index);
}

// No operation runs the down scripts, but they belong to the migrations and must
// stay runnable: walk them back from the latest to 4 on a full schema.
TEST(Migrations, DownScriptsRunBackToVersion4) {
  TempDir dir;
  auto conn = open_test_db(dir / "velmoran.db");
  check(to_latest(conn), "migrate");
  // With enforcement on, dropping a table that others refer to would delete or change their rows,
  // or fail.
  check(conn.exec("PRAGMA foreign_keys = OFF"), "fk off");
  const auto& list = load_migrations();
  // Newest first, as a script may build on the ones before it. The loop ends at the first
  // migration without a down script, number 4, so the one for 5 is the last to run.
  for (auto it = list.rbegin(); it != list.rend() && it->down; ++it) check(conn.exec(*it->down), it->name);
  const auto tables = query_rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  // begruendungen goes with the way back through 0005 and mahnungen with 0010, so both ends of the
  // walk are covered.
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "begruendungen"), 0);
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "mahnungen"), 0);
  // group_concat would list both names if geplante_sitzungen had stayed beside the older column.
  EXPECT_EQ(
      query_text(conn, "SELECT group_concat(name) FROM pragma_table_info('therapien') WHERE name LIKE '%sitzungen'"),
      "bewilligte_sitzungen");
}

}  // namespace
}  // namespace velmoran::db
