/*
 * Reads a statement's first column as a 32-bit integer, answering nullopt for an error, no row, a
 * non-integer or a value out of range.
 */
#include "db/billing_helpers.hpp"

#include <sqlite3.h>

#include <limits>

namespace velmoran::db {

std::optional<std::int32_t> quiet_int32(Statement& st) {
  auto has = st.step();
  const bool integer = has && *has && sqlite3_column_type(st.raw(), 0) == SQLITE_INTEGER;
  // Must precede the reset, which ends the row.
  const std::int64_t v = integer ? st.int64(0) : 0;
  st.reset();  // no read lock left behind
  if (!integer || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace velmoran::db
