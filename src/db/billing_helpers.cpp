#include "db/billing_helpers.hpp"

#include <sqlite3.h>

#include <limits>

namespace velmoran::db {

Result<std::int32_t> int32(const Row& row, int col) {
  auto v = row.int64(col);
  if (!v) return std::unexpected(v.error());
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(from_sql_error(DbError{DbError::Kind::Other, 0,
                                                  "Integer " + std::to_string(*v) + " out of range at index " +
                                                      std::to_string(col)}));
  return static_cast<std::int32_t>(*v);
}

Status run(Statement& st) {
  if (auto r = st.run(); !r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

Result<Transaction> begin(Connection& conn) {
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(from_sql_error(tx.error()));
  return std::move(*tx);
}

Status commit(Transaction& tx) {
  if (auto r = tx.commit(); !r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

std::optional<std::int32_t> quiet_int32(const Statement& st, int col) {
  if (sqlite3_column_type(st.raw(), col) != SQLITE_INTEGER) return std::nullopt;
  const std::int64_t v = st.int64(col);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace velmoran::db
