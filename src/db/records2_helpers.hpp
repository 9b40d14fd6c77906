#pragma once
// Helpers of the appointment and session bodies beyond records1_helpers.hpp.
#include <string_view>
#include <vector>

#include "db/database_state.hpp"
#include "db/records1_helpers.hpp"

namespace velmoran::db {

// A list read as a whole command body: query_all on a pooled connection under
// the DatabaseState lock.
template <class T, class F, class... A>
Result<std::vector<T>> locked_query_all(DatabaseState& state, std::string_view sql, F&& map, const A&... args) {
  return state.with_connection(
      [&](PooledConnection& c) { return query_all<T>(c.conn(), sql, std::forward<F>(map), args...); });
}

}  // namespace velmoran::db
