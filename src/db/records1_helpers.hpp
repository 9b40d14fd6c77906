#pragma once
// Helpers of the practice-record bodies beyond rows.hpp: 32-bit column reads,
// reading a row into a record, statements with bound arguments that are finished
// before the body goes on, and the audited deletion (DELETE audit row first, then
// the deletion in one transaction).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/audit.hpp"
#include "db/database_state.hpp"
#include "db/rows.hpp"
#include "error/app_error.hpp"

namespace velmoran::db {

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

// An optional text as the audit writer takes it.
inline OptText view(const std::optional<std::string>& v) { return v ? OptText(*v) : std::nullopt; }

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

// Steps once: true when a row is there (no row is no error here).
Result<bool> next_row(Statement& st);

// The first row of `sql` mapped by `map(const Row&) -> Result<T>`, or none. The
// statement is finished when this returns: a statement left on a row keeps its
// connection's read lock, and a write on another connection (the audit writer's)
// then fails with "database is locked".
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

// As maybe_one; no row is NotFound "Record" 0.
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

// The single integer of a counting statement.
template <class... A>
Result<std::int64_t> count(Connection& conn, std::string_view sql, const A&... args) {
  return query_one<std::int64_t>(
      conn, sql, [](const Row& r) { return r.int64(0); }, args...);
}

// Under the DatabaseState lock: writes "DELETE" / `table` / `id` on a pooled
// connection of its own (a failed write is dropped, the row stays whatever follows),
// then borrows a connection, runs "BEGIN TRANSACTION", `body` and "COMMIT". A
// failing body rolls the transaction back and returns its error.
Status audited_delete(DatabaseState& state, std::string_view table, std::int64_t id,
                      const std::function<Status(Connection&)>& body);

}  // namespace velmoran::db
