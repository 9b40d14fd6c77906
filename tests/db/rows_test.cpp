/*
 * Checks how typed reads from a row convert or refuse SQLite values, and that a list written
 * straight from a query gives the same JSON as records read first and written afterwards. Both
 * tests build their data in memory and switch log output to stdout off while they provoke errors.
 */
#include <gtest/gtest.h>

#include "commands/shared/patient.hpp"
#include "db/query.hpp"
#include "db/written.hpp"
#include "host/logging.hpp"
#include "json/dump.hpp"
#include "json/kind.hpp"

using namespace velmoran;

TEST(Rows, TextTakesNumbersAsTextNumbersStayStrict) {
  log::set_stdout_enabled(false);
  auto conn = db::Connection::open(":memory:");
  ASSERT_TRUE(conn);
  // Covers integer, real, text, NULL and blob. The columns have no alias, so SQLite names each
  // after its expression, which is why the error text below quotes 'abc' with its quotes.
  auto st = conn->prepare("SELECT 42, 2.5, 'x', NULL, 7, 'abc', x'00'");
  ASSERT_TRUE(st && st->step().value());
  db::Row row(*st);
  EXPECT_EQ(row.text(0).value(), "42");
  EXPECT_EQ(row.text(1).value(), "2.5");
  EXPECT_EQ(row.text(2).value(), "x");
  EXPECT_EQ(row.opt_text(3).value(), std::nullopt);
  EXPECT_EQ(row.int64(4).value(), 7);
  EXPECT_EQ(row.real(4).value(), 7.0);
  EXPECT_EQ(row.opt_int64(3).value(), std::nullopt);

  // Maps success to Internal, so a read that wrongly succeeds fails the comparison with Sql.
  auto kind = [](auto r) { return r ? AppError::Kind::Internal : r.error().kind(); };
  EXPECT_EQ(kind(row.int64(5)), AppError::Kind::Sql);
  // 2.5 is refused rather than cut to 2, although the integer 7 may be read as the real 7.0.
  EXPECT_EQ(kind(row.int64(1)), AppError::Kind::Sql);
  EXPECT_EQ(kind(row.real(5)), AppError::Kind::Sql);
  EXPECT_EQ(kind(row.text(3)), AppError::Kind::Sql);
  EXPECT_EQ(kind(row.text(6)), AppError::Kind::Sql);
  EXPECT_EQ(row.int64(5).error().details(), "Invalid column type Text at index: 5, name: 'abc'");
  log::set_stdout_enabled(true);
}

// A list written while it is read is the reply the records give when they are
// read and then written, and fails where reading them fails.
TEST(Rows, ListWrittenWhileReadIsTheRecordsReply) {
  log::set_stdout_enabled(false);
  auto conn = db::Connection::open(":memory:");
  ASSERT_TRUE(conn);
  // The rows hold what is hard to write as JSON: quotes, a newline, control character 1, a
  // backslash, the invalid UTF-8 bytes C3 28 and 9e999, which overflows to infinity. The number
  // 12345 becomes text through the column's TEXT affinity.
  ASSERT_TRUE(conn->exec(
      "CREATE TABLE patients (id INTEGER PRIMARY KEY, name TEXT, geburtsdatum TEXT, telefon TEXT, email TEXT, "
      "strasse TEXT, plz TEXT, ort TEXT, steigerungsfaktor REAL);"
      "INSERT INTO patients VALUES (1, 'Jürgen \"J\" Groß', '1980-04-01', NULL, 'j@example.org', 'Hauptstr. 1', "
      "12345, 'Köln', 2.3), (2, 'Anna', '1990-01-02', '+49 30 1', NULL, 'Weg 2', '01234', 'Ulm', 3),"
      "(3, 'Zeile' || char(10, 1) || '\\', '2000-01-01', CAST(x'C328' AS TEXT), NULL, 'Weg', '1', 'O', 9e999)"));
  const std::string select(commands::shared::kPatientSelect);

  auto records = db::query_all<records::Patient>(*conn, select + " ORDER BY id", commands::shared::map_patient_row);
  auto written = db::query_written<records::Patient>(*conn, select + " ORDER BY id");
  ASSERT_TRUE(records && written);
  EXPECT_EQ(json::dump(written->value), json::dump(json::write(*records)));
  EXPECT_EQ(json::kind_name<decltype(written)::value_type>(), "list of Patient");
  EXPECT_EQ(written->items, 3u);
  auto none = db::query_written<records::Patient>(*conn, select + " WHERE id > 3");
  ASSERT_TRUE(none);
  EXPECT_EQ(json::dump(none->value), "[]");

  // The name is a required text, so NULL must stop both ways of reading, with the same error
  // details.
  ASSERT_TRUE(conn->exec("UPDATE patients SET name = NULL WHERE id = 2"));
  records = db::query_all<records::Patient>(*conn, select + " ORDER BY id", commands::shared::map_patient_row);
  written = db::query_written<records::Patient>(*conn, select + " ORDER BY id");
  ASSERT_FALSE(records);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().details(), records.error().details());
  log::set_stdout_enabled(true);
}
