#pragma once
// Reading and running statements for the command bodies: checked column reads, a
// row into a record, statements with bound arguments, and the reads of one row,
// maybe one row, every row and a count. Each finishes its statement before it
// returns: a statement left on its row keeps the connection's read lock, and a
// write on another connection of the pool (the audit writer's) then fails with
// "database is locked".
//
// A text column may also hold an INTEGER or REAL value (older rows, imported data)
// and is read as its text form; number columns are strict: a value of another
// storage type is an error (Sql through from_sql_error), not a silent conversion.
// NULL is an error unless the field is optional.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database_state.hpp"
#include "db/sqlite.hpp"
#include "error/app_error.hpp"

namespace velmoran::db {

class Row {
 public:
  explicit Row(const Statement& st) : st_(st) {}

  Result<std::string> text(int col) const;
  Result<std::optional<std::string>> opt_text(int col) const;
  // The same reads without a copy: valid until the statement steps on.
  Result<std::string_view> text_view(int col) const;
  Result<std::optional<std::string_view>> opt_text_view(int col) const;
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

// An INTEGER that must fit 32 bits; a wider value fails like a wrong type (Sql).
Result<std::int32_t> int32(const Row& row, int col);
Result<std::optional<std::int32_t>> opt_int32(const Row& row, int col);

// Column reads into record members: `fields({into(row.int64(0), r.id), …})` reads
// every column in order (an initializer list runs left to right) and answers the
// first failure.
template <class T, class U>
Status into(Result<T>&& value, U& member) {
  if (!value) return std::unexpected(std::move(value.error()));
  member = std::move(*value);
  return {};
}
Status fields(std::initializer_list<Status> reads);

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

inline void bind_value(Statement& st, int i, const std::optional<std::int32_t>& v) {
  st.bind(i, v ? std::optional<std::int64_t>(*v) : std::nullopt);
}
template <class T>
void bind_value(Statement& st, int i, const T& v) {
  st.bind(i, v);
}

// Prepares `sql` and binds `args` to its parameters 1, 2, … in order.
template <class... A>
Result<Statement> prepare_bound(Connection& conn, std::string_view sql, const A&... args) {
  auto st = prepare(conn, sql);
  if (!st) return st;
  int i = 0;
  (bind_value(*st, ++i, args), ...);
  return st;
}

// Runs a statement without result rows.
template <class... A>
Status execute(Connection& conn, std::string_view sql, const A&... args) {
  auto st = prepare_bound(conn, sql, args...);
  if (!st) return std::unexpected(st.error());
  if (auto r = st->run(); !r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

// execute() with the statement the connection keeps for `sql` (Connection::kept).
template <class... A>
Status execute_kept(Connection& conn, std::string_view sql, const A&... args) {
  auto st = conn.kept(sql);
  if (!st) return std::unexpected(from_sql_error(st.error()));
  int i = 0;
  (bind_value(**st, ++i, args), ...);
  auto r = (*st)->run();
  (*st)->reset();
  (*st)->clear_bindings();  // the written values do not stay with the kept statement
  if (!r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

// Steps once: true when a row is there (no row is no error here).
Result<bool> next_row(Statement& st);

// Steps a prepared statement through its rows, calling `map(const Row&) -> Result<T>`
// for each; the first failure ends it (no partial list).
template <class T, class F>
Result<std::vector<T>> collect(Statement& st, F&& map) {
  std::vector<T> out;
  for (;;) {
    auto has = next_row(st);
    if (!has) return std::unexpected(has.error());
    if (!*has) return out;
    auto item = map(Row(st));
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
}

// The first row of `sql` mapped by `map(const Row&) -> Result<T>`, or none.
template <class T, class F, class... A>
Result<std::optional<T>> maybe_one(Connection& conn, std::string_view sql, F&& map, const A&... args) {
  auto st = prepare_bound(conn, sql, args...);
  if (!st) return std::unexpected(st.error());
  auto has = next_row(*st);
  if (!has) return std::unexpected(has.error());
  if (!*has) return std::optional<T>();
  auto value = map(Row(*st));
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

// As maybe_one; no row is NotFound "Record" 0 (through from_sql_error).
template <class T, class F, class... A>
Result<T> query_one(Connection& conn, std::string_view sql, F&& map, const A&... args) {
  auto row = maybe_one<T>(conn, sql, std::forward<F>(map), args...);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(from_sql_error(DbError::no_rows()));
  return std::move(**row);
}

// Every row of `sql`, mapped; the first failure ends it (no partial list).
template <class T, class F, class... A>
Result<std::vector<T>> query_all(Connection& conn, std::string_view sql, F&& map, const A&... args) {
  auto st = prepare_bound(conn, sql, args...);
  if (!st) return std::unexpected(st.error());
  return collect<T>(*st, std::forward<F>(map));
}

// A list read as a whole command body: query_all on a pooled connection under
// the DatabaseState lock.
template <class T, class F, class... A>
Result<std::vector<T>> locked_query_all(DatabaseState& state, std::string_view sql, F&& map, const A&... args) {
  return state.with_connection(
      [&](PooledConnection& c) { return query_all<T>(c.conn(), sql, std::forward<F>(map), args...); });
}

// The single integer of a counting statement.
template <class... A>
Result<std::int64_t> count(Connection& conn, std::string_view sql, const A&... args) {
  return query_one<std::int64_t>(
      conn, sql, [](const Row& r) { return r.int64(0); }, args...);
}

// The 32-bit INTEGER in the first column of the first row of `st`, without any
// conversion error or log line: nullopt for no row, a failure, NULL, another
// storage type or a value out of range. For values whose failure is dropped in
// favour of a default.
std::optional<std::int32_t> quiet_int32(Statement& st);
// The same for a 64-bit INTEGER.
std::optional<std::int64_t> quiet_int64(Statement& st);

}  // namespace velmoran::db
