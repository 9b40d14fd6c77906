/*
 * Tests the functions that write audit rows, against a real SQLite file with its own audit_logs
 * table. The fixture builds a connection pool over a file in a temporary directory and creates the
 * table anew for each test; the tests write through the pool or through one connection, then read
 * back with rows(). That helper uses the plain sqlite3 calls and sorts by id, so r[0] is the first
 * row written.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <regex>

#include "db/audit.hpp"
#include "db/pool.hpp"
#include "helpers/temp_dir.hpp"

using namespace velmoran;
using db::OptText;

namespace {

struct Row {
  std::string timestamp, action, table;
  std::optional<std::int64_t> record_id;
  std::optional<std::string> field, old_value, new_value;
};

// Keeps NULL apart from an empty string. The type is checked first because sqlite3_column_text
// gives a null pointer for NULL, from which no std::string may be built.
std::optional<std::string> text_or_null(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
}

class AuditWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file, because separately opened plain in-memory SQLite databases would not share the
    // table.
    const std::string path = (dir_ / "a.db").string();
    auto pool = db::Pool::create(
        [path]() -> std::expected<db::Connection, std::string> {
          auto c = db::Connection::open(path);
          if (!c) return std::unexpected(c.error().message);
          return std::move(*c);
        },
        [](db::Connection&) -> std::expected<void, std::string> { return {}; });
    ASSERT_TRUE(pool);
    pool_ = *pool;
    auto c = pool_->get();
    // Two column rules matter to the tests: the default fills timestamp with UTC time when an
    // insert omits it, and the CHECK on action refuses words outside the four.
    ASSERT_TRUE(
        (*c)->exec("CREATE TABLE audit_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp DATETIME DEFAULT "
                   "CURRENT_TIMESTAMP, action TEXT NOT NULL CHECK (action IN ('CREATE', 'READ', 'UPDATE', "
                   "'DELETE')), table_name TEXT NOT NULL, record_id INTEGER, field_name TEXT, old_value TEXT, "
                   "new_value TEXT)"));
  }

  std::vector<Row> rows() {
    auto c = pool_->get();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c->get(),
                       "SELECT timestamp, action, table_name, record_id, field_name, old_value, new_value FROM "
                       "audit_logs ORDER BY id",
                       -1, &st, nullptr);
    std::vector<Row> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Dereferenced without a check: action and table_name are NOT NULL, and timestamp has its
      // default.
      Row r{*text_or_null(st, 0), *text_or_null(st, 1), *text_or_null(st, 2)};
      if (sqlite3_column_type(st, 3) != SQLITE_NULL) r.record_id = sqlite3_column_int64(st, 3);
      r.field = text_or_null(st, 4);
      r.old_value = text_or_null(st, 5);
      r.new_value = text_or_null(st, 6);
      out.push_back(r);
    }
    sqlite3_finalize(st);
    return out;
  }

  // Declared before pool_, so it is destroyed after the fixture's hold on the pool is released.
  velmoran::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

}  // namespace

TEST_F(AuditWriter, FieldUpdatesWriteOnlyRealChanges) {
  struct Case {
    OptText old_value, new_value;
    bool written;
  };
  // From null to an empty string is a change, and so is a change of case. Equal values, two nulls
  // included, still return success but add no row, so r[0], r[1] and r[2] stem from the first,
  // second and fifth case.
  const std::vector<Case> cases = {{std::nullopt, "", true},
                                   {"a", "A", true},
                                   {"a", "a", false},
                                   {std::nullopt, std::nullopt, false},
                                   {"x", std::nullopt, true}};
  for (const auto& c : cases)
    ASSERT_TRUE(db::audit_field_update(*pool_, "patients", 7, "name", c.old_value, c.new_value));
  const auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].old_value, std::nullopt);
  EXPECT_EQ(r[0].new_value, "");
  EXPECT_EQ(r[1].old_value, "a");
  EXPECT_EQ(r[1].new_value, "A");
  EXPECT_EQ(r[2].new_value, std::nullopt);
  for (const auto& row : r) {
    EXPECT_EQ(row.action, "UPDATE");
    EXPECT_EQ(row.field, "name");
    EXPECT_EQ(row.record_id, 7);
  }
}

TEST_F(AuditWriter, CreateRowCarriesNoFieldAndTheDatabaseTime) {
  ASSERT_TRUE(db::audit_create(*pool_, "patients", 7));
  const auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].action, "CREATE");
  EXPECT_EQ(r[0].table, "patients");
  EXPECT_EQ(r[0].record_id, 7);
  EXPECT_FALSE(r[0].field || r[0].old_value || r[0].new_value);
  EXPECT_TRUE(std::regex_match(r[0].timestamp, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  // UTC: the same as the database's own clock.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // Ten characters of date and the terminating null.
  char today[11];
  std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
  EXPECT_EQ(r[0].timestamp.substr(0, 10), today);
}

TEST_F(AuditWriter, TransactionRowsFollowTheTransaction) {
  {
    auto c = pool_->get();
    ASSERT_TRUE(db::audit_delete(*pool_, "patients", 1));  // before the transaction: stays
    ASSERT_TRUE((*c)->exec("BEGIN TRANSACTION"));
    // The _tx functions take the connection that holds the open transaction, so their row shares
    // its fate: record 2 vanishes with the ROLLBACK, record 3 stays with the COMMIT.
    ASSERT_TRUE(db::audit_create_tx(**c, "patients", 2));
    ASSERT_TRUE((*c)->exec("ROLLBACK"));
    ASSERT_TRUE((*c)->exec("BEGIN TRANSACTION"));
    ASSERT_TRUE(db::audit_field_update_tx(**c, "patients", 3, "ort", "A", "B"));
    ASSERT_TRUE((*c)->exec("COMMIT"));
  }
  const auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].action, "DELETE");
  EXPECT_EQ(r[0].record_id, 1);
  EXPECT_EQ(r[1].record_id, 3);

  // The check constraint refuses other actions as an Sql error.
  auto bad = db::log_audit(*pool_, "PURGE", "patients", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Sql);
}
