#pragma once
// Checked reading of result columns, shared by the record, billing and document
// bodies. A text column may also hold an INTEGER or REAL value (older rows,
// imported data) and is read as its text form; number columns are strict: a
// value of another storage type is an error (Sql through from_sql_error), not a
// silent conversion. NULL is an error unless the field is optional.
#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "error/app_error.hpp"

namespace velmoran::db {

class Row {
 public:
  explicit Row(const Statement& st) : st_(st) {}

  Result<std::string> text(int col) const;
  Result<std::optional<std::string>> opt_text(int col) const;
  Result<std::int64_t> int64(int col) const;
  Result<std::optional<std::int64_t>> opt_int64(int col) const;
  // REAL, or an INTEGER widened to a double.
  Result<double> real(int col) const;
  Result<std::optional<double>> opt_real(int col) const;
  // INTEGER 0 is false, any other INTEGER true.
  Result<bool> boolean(int col) const;

 private:
  const Statement& st_;
};

// Steps `st` through its rows, calling `map(const Row&) -> Result<T>` for each; the
// first failure ends it (no partial list).
template <class T, class F>
Result<std::vector<T>> collect(Statement& st, F&& map) {
  std::vector<T> out;
  for (;;) {
    auto has = st.step();
    if (!has) return std::unexpected(from_sql_error(has.error()));
    if (!*has) return out;
    auto item = map(Row(st));
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
}

// One row expected: no row is NotFound "Record" 0 (through from_sql_error), unless
// the caller maps DbError::no_rows itself. The statement is reset afterwards.
template <class T, class F>
Result<T> one(Statement& st, F&& map) {
  auto has = st.step();
  if (!has) return std::unexpected(from_sql_error(has.error()));
  if (!*has) return std::unexpected(from_sql_error(DbError::no_rows()));
  auto result = map(Row(st));
  // A statement left on its row keeps the read lock, and an audit write on another
  // connection of the pool would then fail with "database is locked".
  st.reset();
  return result;
}

// Bodies drop a failed audit write and go on; the conversion has logged it.
inline void drop_audit_failure(const Status& audit) { (void)audit; }

// "BEGIN TRANSACTION" and "COMMIT" with their failures converted to AppError; the
// transaction rolls back when it goes out of scope uncommitted.
inline Result<Transaction> begin(Connection& conn) {
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(from_sql_error(tx.error()));
  return std::move(*tx);
}
inline Status commit(Transaction& tx) {
  if (auto r = tx.commit(); !r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

// Prepares `sql`, converting a failure to AppError.
inline Result<Statement> prepare(Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(from_sql_error(st.error()));
  return std::move(*st);
}

}  // namespace velmoran::db
