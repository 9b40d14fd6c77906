/*
 * Checks how the built-in templates and tariffs get into a migrated store and what a later run
 * does to them. Missing rows are inserted, texts identical to a superseded built-in one are
 * replaced, and rows the user changed are left alone. Most tests call the template and tariff
 * steps one after the other through a helper; seed_defaults is tested separately, against that
 * helper's result and by counting commits. The schema must be in place first, as the last test
 * shows.
 */
#include "db/seed.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/migrations.hpp"
#include "templates/default_templates.hpp"
#include "store_fixtures.hpp"

namespace velmoran::db {
namespace {

using test::check;
using test::open_test_db;
using test::query_int;
using test::query_rows;
using test::query_text;
using test::TempDir;
using SeedRows = std::vector<std::string>;

// Returns void because the fatal assertions need it. They leave only this helper, so a test that
// calls it still runs on after a failure.
void seed(Connection& conn) {
  auto t = seed_templates(conn);
  ASSERT_TRUE(t) << t.error().to_string();
  auto g = seed_goa_tarife(conn);
  ASSERT_TRUE(g) << g.error().to_string();
}

// Snapshot for comparing two states. Ids are included, so a row deleted and inserted again counts
// as a difference even if its values are the same.
SeedRows all_rows(Connection& conn) {
  SeedRows rows = query_rows(conn, "SELECT id, name, length(content) FROM templates ORDER BY id");
  for (auto& r : query_rows(
           conn, "SELECT id, code, beschreibung, punktzahl, gueltig_ab, gueltig_bis FROM goa_tarife ORDER BY id"))
    rows.push_back(std::move(r));
  return rows;
}

// SetUp already does the first seeding, so a call to seed inside a test is the second run.
class Seed : public ::testing::Test {
 protected:
  void SetUp() override {
    check(to_latest(conn), "migrate");
    seed(conn);
  }
  TempDir dir;
  Connection conn = open_test_db(dir / "velmoran.db");
};

TEST_F(Seed, FirstRunInsertsTemplatesAndTariffsInOrder) {
  auto stmt = check(conn.prepare("SELECT id, name, content FROM templates ORDER BY id"), "select");
  // Walks the names and the rows in step: the name at index 0 must have id 1, and so on. The step
  // after the loop must find no row, which rules out extra templates.
  for (std::size_t i = 0; i < kDefaultTemplateNames.size(); ++i) {
    ASSERT_TRUE(check(stmt.step(), "row"));
    EXPECT_EQ(stmt.int64(0), static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(stmt.text(1), kDefaultTemplateNames[i]);
    EXPECT_EQ(stmt.text(2), templates::default_template_content(kDefaultTemplateNames[i]).value());
  }
  EXPECT_FALSE(check(stmt.step(), "end"));

  const SeedRows tariffs =
      query_rows(conn, "SELECT id, code, punktzahl, gueltig_ab, gueltig_bis FROM goa_tarife ORDER BY id");
  ASSERT_EQ(tariffs.size(), 16u);
  EXPECT_EQ(tariffs.front(), "1|870|750|2013-01-01|NULL");
  // Index 8 holds id 9, as ids start at 1.
  EXPECT_EQ(tariffs[8], "9|870a|750|2013-01-01|NULL");
  EXPECT_EQ(tariffs.back(), "16|85|500|2013-01-01|NULL");
  EXPECT_EQ(query_text(conn, "SELECT beschreibung FROM goa_tarife WHERE code = '85'"),
            "Schriftliche gutachtliche Äußerung (je angefangene Stunde)");
  // The migrations fill this table themselves; seeding leaves it at six rows.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM begruendungen"), 6);
}

TEST_F(Seed, SecondRunInsertsNothing) {
  const SeedRows before = all_rows(conn);
  seed(conn);
  EXPECT_EQ(all_rows(conn), before);
}

TEST_F(Seed, KeepsUserChangesAndRestoresDeletedRows) {
  // The edits cover both tables: a changed row, a deleted row, and a tariff of the user's own that
  // shares code 870 but has another valid-from date. That row must not pass for the deleted one
  // from 2013.
  check(conn.exec(R"sql(
    UPDATE templates SET content = 'eigener Text' WHERE name = 'Rechnung';
    DELETE FROM templates WHERE name = 'Mahnung2';
    UPDATE goa_tarife SET punktzahl = 760 WHERE code = '861';
    DELETE FROM goa_tarife WHERE code = '870';
    INSERT INTO goa_tarife (code, beschreibung, punktzahl, gueltig_ab) VALUES ('870', 'neu', 800, '2024-01-01');
  )sql"),
        "user edits");
  seed(conn);

  EXPECT_EQ(query_text(conn, "SELECT content FROM templates WHERE name = 'Rechnung'"), "eigener Text");
  // The seven built-in templates took ids 1 to 7, and a deleted id is not used again.
  EXPECT_GT(query_int(conn, "SELECT id FROM templates WHERE name = 'Mahnung2'"), 7);  // back under a new id
  EXPECT_EQ(query_text(conn, "SELECT content FROM templates WHERE name = 'Mahnung2'"),
            templates::default_template_content("Mahnung2").value());
  EXPECT_EQ(query_int(conn, "SELECT punktzahl FROM goa_tarife WHERE code = '861'"), 760);
  EXPECT_EQ(query_rows(conn, "SELECT punktzahl, gueltig_ab FROM goa_tarife WHERE code = '870' ORDER BY id"),
            (SeedRows{"800|2024-01-01", "750|2013-01-01"}));  // the restored one after the user's own
  // 16 built-in tariffs, less the deleted one, plus the user's own and the restored one, make 17.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM goa_tarife"), 17);
}

// Texts exactly as an earlier version shipped them were never edited: they take
// the current built-in text (pages without running head and foot, the dunning
// titles that read as list items, the invoice without its cancellation title).
// Edited texts stay.
TEST_F(Seed, UneditedEarlierTextsTakeTheCurrentOnes) {
  // A template name with the number of superseded texts kept for it. A further superseded text
  // needs its count raised here.
  struct Earlier {
    const char* name;
    std::size_t versions;
  };
  const Earlier table[] = {{"Rechnung", 2}, {"Mahnung1", 1}, {"Mahnung2", 2}, {"Mahnung3", 2}, {"Patientenakte", 1}};
  for (const auto& e : table) {
    const auto earlier = templates::superseded_template_contents(e.name);
    ASSERT_EQ(earlier.size(), e.versions) << e.name;
    for (std::size_t v = 0; v < earlier.size(); ++v) {
      EXPECT_NE(earlier[v], templates::default_template_content(e.name).value()) << e.name;
      // The line ends are \r\n and belong to the text. An edited text is told from an unedited one
      // by its content, so changed line ends would matter.
      EXPECT_TRUE(earlier[v].starts_with("#set page(margin: 2cm)\r\n")) << e.name;
      auto st = check(conn.prepare("UPDATE templates SET content = ? WHERE name = ?"), "prepare");
      check(st.bind(1, earlier[v]).bind(2, std::string_view(e.name)).run(), "earlier text");
      // Seeds after each single version, so each superseded text is shown to be recognised by
      // itself, not just the latest.
      seed(conn);
      EXPECT_EQ(query_text(conn, std::string("SELECT content FROM templates WHERE name = '") + e.name + "'"),
                templates::default_template_content(e.name).value())
          << e.name << " version " << v;
    }
  }
  for (const char* name : {"Dokument", "KVBW-Einwilligung"})
    EXPECT_TRUE(templates::superseded_template_contents(name).empty()) << name;

  // One added line is enough to make the text the user's own, although all before it is a
  // superseded text.
  const std::string edited = templates::superseded_template_contents("Mahnung3")[0] + "// eigene Zeile\r\n";
  auto st = check(conn.prepare("UPDATE templates SET content = ? WHERE name = 'Mahnung3'"), "prepare");
  check(st.bind(1, edited).run(), "edited text");
  seed(conn);
  EXPECT_EQ(query_text(conn, "SELECT content FROM templates WHERE name = 'Mahnung3'"), edited);
  EXPECT_NE(templates::superseded_template_contents("Mahnung2")[1].find("[2. Mahnung]"), std::string::npos);
}

// The opening's seed: once to fill a new database, in one commit, and not at all
// when every row is there; a missing row brings back one commit.
TEST(SeedDefaults, OneCommitToFillNoneWhenComplete) {
  TempDir dir;
  Connection conn = open_test_db(dir / "velmoran.db");
  check(to_latest(conn), "migrate");
  int commits = 0;
  // SQLite calls this at each commit; a return value other than 0 would turn the commit into a
  // rollback.
  auto count_commit = [](void* n) {
    ++*static_cast<int*>(n);
    return 0;
  };
  // Set after the migrations, so their commits are not counted.
  sqlite3_commit_hook(conn.handle(), count_commit, &commits);
  auto filled = seed_defaults(conn);
  ASSERT_TRUE(filled) << filled.error().to_string();
  EXPECT_EQ(commits, 1);
  const SeedRows rows = all_rows(conn);

  // A second store, filled by the separate steps, gives the rows and ids that the single commit
  // has to match.
  TempDir other;
  Connection reference = open_test_db(other / "velmoran.db");
  check(to_latest(reference), "migrate");
  seed(reference);
  EXPECT_EQ(rows, all_rows(reference)) << "the same rows as the statements one by one";

  ASSERT_TRUE(seed_defaults(conn));
  // The counter was not reset, so still 1 means that the second call committed nothing.
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(all_rows(conn), rows);

  check(conn.exec("UPDATE templates SET content = 'eigener Text' WHERE name = 'Mahnung2'"), "edit");
  commits = 0;
  ASSERT_TRUE(seed_defaults(conn));
  EXPECT_EQ(commits, 0) << "an edited text is no missing row";
  EXPECT_EQ(query_text(conn, "SELECT content FROM templates WHERE name = 'Mahnung2'"), "eigener Text");

  // Prepares two reasons to write at once, a superseded text and a missing tariff. Both must be
  // settled in the same commit, while the edited Mahnung2 stays as it is.
  auto earlier = check(conn.prepare("UPDATE templates SET content = ? WHERE name = 'Rechnung'"), "prepare");
  check(earlier.bind(1, templates::superseded_template_contents("Rechnung").at(0)).run(), "earlier text");
  check(conn.exec("DELETE FROM goa_tarife WHERE code = '85'"), "delete");
  commits = 0;
  ASSERT_TRUE(seed_defaults(conn));
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM goa_tarife WHERE code = '85' AND punktzahl = 500"), 1);
  EXPECT_EQ(query_text(conn, "SELECT content FROM templates WHERE name = 'Rechnung'"),
            templates::default_template_content("Rechnung").value());
  EXPECT_EQ(query_text(conn, "SELECT content FROM templates WHERE name = 'Mahnung2'"), "eigener Text");
}

// A version-15 database whose tariffs still carried amounts.
TEST(SeedAfterMigration, Version15TariffsAreReplacedByTheBuiltInOnes) {
  TempDir dir;
  auto conn = open_test_db(dir / "velmoran.db");
  // Stops after the first 15 migrations, when the table still has the betrag column that the next
  // insert fills.
  check(to_latest(conn, test::first_migrations(15)), "to version 15");
  check(conn.exec("INSERT INTO goa_tarife (code, beschreibung, betrag, gueltig_ab) VALUES "
                  "('870', 'alt', 100.0, '2013-01-01'), ('999', 'eigen', 1.0, '2020-01-01')"),
        "old tariffs");
  check(to_latest(conn), "migrate");
  seed(conn);
  const SeedRows ids = query_rows(conn, "SELECT id FROM goa_tarife ORDER BY id");
  // 16 rows running from id 1 to id 16 leave no room for an old one. The user's own code 999 goes
  // as well, unlike in a store that is already current.
  ASSERT_EQ(ids.size(), 16u);
  EXPECT_EQ(ids.front(), "1");
  EXPECT_EQ(ids.back(), "16");
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM goa_tarife WHERE code = '999'"), 0);
}

TEST(SeedFailure, ReturnsTheConvertedError) {
  TempDir dir;
  auto conn = open_test_db(dir / "velmoran.db");
  // The missing table makes the statement fail, and SQLite's own message is passed on as the
  // details.
  auto r = seed_templates(conn);  // no schema yet
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Sql);
  EXPECT_EQ(r.error().details(), "no such table: templates");
}

}  // namespace
}  // namespace velmoran::db
