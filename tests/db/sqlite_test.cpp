/*
 * Exercises the SQLite wrapper on private databases: typed binding and reading, error messages and
 * their conversion, transactions, and a failed open. The tests that need a table build a fresh one
 * in memory, so row ids start at 1 and nothing passes between tests. Setup calls go through check,
 * which throws and so fails the test, while the failures under test are kept as results and
 * inspected.
 */
#include "db/sqlite.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "store_fixtures.hpp"

namespace velmoran::db {
namespace {

using test::check;

Connection memory_db() {
  auto conn = check(Connection::open(":memory:"), "open");
  // UNIQUE on s lets the duplicate test fail an insert, yet still admits several NULLs, which
  // SQLite counts as distinct.
  check(conn.exec("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, i INTEGER, r REAL, s TEXT UNIQUE, b BLOB)"),
        "create");
  return conn;
}

TEST(Sqlite, BoundValuesComeBackWithTheirTypes) {
  auto conn = memory_db();
  // The explicit length keeps all five bytes; built from the literal alone, the string would end
  // at the NUL after "a".
  const std::string with_nul("a\0b'c", 5);
  const std::vector<std::uint8_t> bytes = {0, 1, 255};
  auto ins = check(conn.prepare("INSERT INTO t (i, r, s, b) VALUES (?1, ?2, ?3, ?4)"), "prepare");
  ins.bind(1, std::numeric_limits<std::int64_t>::min()).bind(2, 0.1).bind(3, with_nul).bind_blob(4, bytes);
  check(ins.run(), "insert");
  EXPECT_EQ(conn.last_insert_rowid(), 1);
  EXPECT_EQ(conn.changes(), 1);

  // SQLite refuses new bindings on a statement that was stepped and not reset.
  ins.reset();
  ins.bind_null(1).bind(2, std::optional<double>{}).bind(3, std::optional<std::string>{}).bind_blob(4, {});
  check(ins.run(), "insert nulls");
  EXPECT_EQ(conn.last_insert_rowid(), 2);

  auto sel = check(conn.prepare("SELECT i, r, s, b, typeof(b) FROM t ORDER BY id"), "select");
  ASSERT_TRUE(check(sel.step(), "row 1"));
  EXPECT_EQ(sel.int64(0), std::numeric_limits<std::int64_t>::min());
  EXPECT_DOUBLE_EQ(sel.real(1), 0.1);
  EXPECT_EQ(sel.text(2), with_nul);
  EXPECT_EQ(sel.blob(3), bytes);

  ASSERT_TRUE(check(sel.step(), "row 2"));
  EXPECT_EQ(sel.optional_int64(0), std::nullopt);
  EXPECT_EQ(sel.optional_real(1), std::nullopt);
  EXPECT_EQ(sel.optional_text(2), std::nullopt);
  // Plain text() turns NULL into an empty string, so a caller who must tell the two apart needs
  // optional_text or is_null.
  EXPECT_EQ(sel.text(2), "");
  EXPECT_FALSE(sel.is_null(3));  // an empty span is a zero-length blob, not NULL
  EXPECT_EQ(sel.text(4), "blob");
  EXPECT_FALSE(check(sel.step(), "end"));
}

TEST(Sqlite, ErrorsCarrySqliteMessagesAndConvert) {
  auto conn = memory_db();

  auto bad = conn.prepare("SELEKT 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, DbError::Kind::Sqlite);
  EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos);

  check(conn.exec("INSERT INTO t (s) VALUES ('x')"), "insert");
  auto dup = conn.exec("INSERT INTO t (s) VALUES ('x')");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: t.s");
  EXPECT_EQ(from_sql_error(dup.error()).kind(), AppError::Kind::ConstraintViolation);

  auto none = check(conn.prepare("SELECT id FROM t WHERE s = 'nope'"), "prepare");
  // expect_row turns an empty result into an error, which converts to not_found and not to a
  // database failure.
  auto row = none.expect_row();
  ASSERT_FALSE(row);
  EXPECT_EQ(from_sql_error(row.error()), AppError::not_found("Record", 0));

  // A bind error is reported by the step that follows it.
  auto range = check(conn.prepare("SELECT ?1"), "prepare");
  // The statement has one parameter, so index 2 is out of range; the chained call itself reports
  // nothing.
  range.bind(1, 1).bind(2, 2);
  auto stepped = range.step();
  ASSERT_FALSE(stepped);
  EXPECT_EQ(stepped.error().message, "column index out of range");
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  auto conn = memory_db();
  {
    // The block ends without commit, so the destructor of tx must undo the insert.
    auto tx = check(Transaction::begin(conn), "begin");
    check(conn.exec("INSERT INTO t (s) VALUES ('dropped')"), "insert");
    EXPECT_TRUE(conn.in_transaction());
  }
  EXPECT_FALSE(conn.in_transaction());
  {
    auto tx = check(Transaction::begin(conn), "begin");
    check(conn.exec("INSERT INTO t (s) VALUES ('kept')"), "insert");
    check(tx.commit(), "commit");
  }
  EXPECT_EQ(test::query_rows(conn, "SELECT s FROM t"), std::vector<std::string>{"kept"});
}

TEST(Sqlite, OpenFailureIsAnError) {
  // SQLite creates a missing file but not a missing directory, so this open has to fail.
  auto conn = Connection::open("/nonexistent-dir/sub/x.db");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().kind, DbError::Kind::Sqlite);
  EXPECT_EQ(conn.error().message, "unable to open database file");
}

}  // namespace
}  // namespace velmoran::db
