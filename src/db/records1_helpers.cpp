/*
 * Provides checked 32-bit column reads and single steps with converted errors, and a deletion that
 * is recorded in the audit log. The deletion holds the database state lock from the audit write to
 * the commit, and the caller's body does the actual deleting inside the transaction.
 */
#include "db/records1_helpers.hpp"

#include <limits>
#include <string>

#include "db/audit.hpp"

namespace velmoran::db {

Result<std::optional<std::int32_t>> opt_int32(const Row& row, int col) {
  auto v = row.opt_int64(col);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::int32_t>();
  if (**v < std::numeric_limits<std::int32_t>::min() || **v > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(from_sql_error(DbError{
        DbError::Kind::Other, 0, "Integer " + std::to_string(**v) + " out of range at index: " + std::to_string(col)}));
  return std::optional<std::int32_t>(static_cast<std::int32_t>(**v));
}

Result<std::int32_t> int32(const Row& row, int col) {
  auto v = opt_int32(row, col);
  if (!v) return std::unexpected(v.error());
  // Reading the same NULL through the strict reader is certain to fail, so taking error() here is
  // valid.
  if (!*v) return std::unexpected(row.int64(col).error());  // NULL: the strict reader's own error
  return **v;
}

Status fields(std::initializer_list<Status> reads) {
  for (const auto& r : reads)
    if (!r) return r;
  return {};
}

Result<bool> next_row(Statement& st) {
  auto has = st.step();
  if (!has) return std::unexpected(from_sql_error(has.error()));
  return *has;
}

Status audited_delete(DatabaseState& state, std::string_view table, std::int64_t id,
                      const std::function<Status(Connection&)>& body) {
  return state.with_lock([&](std::shared_ptr<Pool>& pool) -> Status {
    if (!pool) return std::unexpected(AppError::database_not_initialized());
    // Written before this body borrows its connection and opens its transaction, so the audit
    // write does not compete with a lock held here. If the body then fails, the audit row remains
    // although the record was not deleted.
    drop_audit_failure(log_audit(*pool, "DELETE", table, id, std::nullopt, std::nullopt, std::nullopt));
    auto conn = pool->get();
    if (!conn) return std::unexpected(from_pool_error(conn.error()));
    // tx is declared after conn and so destroyed first: an uncommitted transaction is rolled back
    // before the connection returns to the pool.
    auto tx = begin(conn->conn());
    if (!tx) return std::unexpected(tx.error());
    if (auto done = body(conn->conn()); !done) return done;  // the guard rolls back
    if (auto c = commit(*tx); !c) return std::unexpected(c.error());
    return {};
  });
}

}  // namespace velmoran::db
