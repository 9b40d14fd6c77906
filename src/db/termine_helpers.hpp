#pragma once
// Helpers of the appointment and session bodies.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "db/rows.hpp"

namespace velmoran::db {

// A 32-bit column (durations, the billed flag), read strictly like the other
// number columns; a value outside the 32-bit range is a database error (Sql
// through from_sql_error), never a silent truncation.
inline Result<std::int32_t> int32(const Row& row, int col) {
  auto v = row.int64(col);
  if (!v) return std::unexpected(v.error());
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(from_sql_error(DbError{
        DbError::Kind::Other, 0, "Integer " + std::to_string(*v) + " out of range at index " + std::to_string(col)}));
  return static_cast<std::int32_t>(*v);
}

// Prepares `sql`, lets `bind(Statement&)` bind its values and runs it to the end.
template <class Bind>
Status execute(Connection& conn, std::string_view sql, Bind&& bind) {
  auto st = prepare(conn, sql);
  if (!st) return std::unexpected(st.error());
  bind(*st);
  if (auto r = st->run(); !r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

}  // namespace velmoran::db
