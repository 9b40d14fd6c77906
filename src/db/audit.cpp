/*
 * Writes rows to audit_logs, with insert_row as the single place that does the insert. The pool
 * forms choose a connection and pass it to log_audit_tx, which puts a savepoint around the insert
 * when a transaction is open. The helpers named after an action fill in that action and leave the
 * columns they do not use null. audited_delete ties a deletion and its row to one transaction.
 */
#include "db/audit.hpp"

#include "db/query.hpp"

namespace velmoran::db {

namespace {

constexpr const char* kInsert =
    "INSERT INTO audit_logs (action, table_name, record_id, field_name, old_value, new_value)\n"
    "VALUES (?, ?, ?, ?, ?, ?)";

// An absent value is stored as NULL and an empty text as an empty text, so the log keeps the two
// apart.
void bind_text(Statement& st, int i, OptText v) {
  if (v)
    st.bind(i, *v);
  else
    st.bind_null(i);
}

// Absent and empty differ here, so a field going from no value to "" still gets its row.
bool equal(OptText a, OptText b) {
  if (!a && !b) return true;
  return a && b && *a == *b;
}

Status insert_row(Connection& conn, std::string_view action, std::string_view table_name, OptId record_id,
                  OptText field_name, OptText old_value, OptText new_value) {
  auto st = conn.prepare(kInsert);  // prepared anew for every row
  if (!st) return std::unexpected(from_sql_error(st.error()));
  st->bind(1, action).bind(2, table_name);
  if (record_id)
    st->bind(3, *record_id);
  else
    st->bind_null(3);
  bind_text(*st, 4, field_name);
  bind_text(*st, 5, old_value);
  bind_text(*st, 6, new_value);
  if (auto r = st->run(); !r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

}  // namespace

Status log_audit_tx(Connection& conn, std::string_view action, std::string_view table_name, OptId record_id,
                    OptText field_name, OptText old_value, OptText new_value) {
  // Outside a transaction the single insert commits by itself, and a SAVEPOINT would open a
  // transaction of its own.
  if (!conn.in_transaction()) return insert_row(conn, action, table_name, record_id, field_name, old_value, new_value);
  if (auto r = conn.exec("SAVEPOINT audit_row"); !r) return std::unexpected(from_sql_error(r.error()));
  auto row = insert_row(conn, action, table_name, record_id, field_name, old_value, new_value);
  // Some failures (a full disk) have rolled back the whole transaction already.
  if (!row && conn.in_transaction()) (void)conn.exec("ROLLBACK TO audit_row");
  // ROLLBACK TO undoes the insert but leaves the savepoint open, so it is released after success
  // and failure alike. If the transaction is gone, so is the savepoint. The insert's own status is
  // returned, whatever the clean-up answers.
  if (conn.in_transaction()) (void)conn.exec("RELEASE audit_row");
  return row;
}

Status log_audit(Pool& pool, std::string_view action, std::string_view table_name, OptId record_id, OptText field_name,
                 OptText old_value, OptText new_value) {
  // A second connection would not see the body's uncommitted changes and could be blocked by its
  // write lock.
  if (Connection* body = body_connection(pool))
    return log_audit_tx(*body, action, table_name, record_id, field_name, old_value, new_value);
  auto conn = pool.get();
  if (!conn) return std::unexpected(from_pool_error(conn.error()));
  return log_audit_tx(conn->conn(), action, table_name, record_id, field_name, old_value, new_value);
}

Status audit_create(Pool& pool, std::string_view table, std::int64_t id) {
  return log_audit(pool, "CREATE", table, id, std::nullopt, std::nullopt, std::nullopt);
}
Status audit_create_tx(Connection& conn, std::string_view table, std::int64_t id) {
  return log_audit_tx(conn, "CREATE", table, id, std::nullopt, std::nullopt, std::nullopt);
}
Status audit_field_update(Pool& pool, std::string_view table, std::int64_t id, std::string_view field,
                          OptText old_value, OptText new_value) {
  // Returns before a connection is taken from the pool, and reports success.
  if (equal(old_value, new_value)) return {};
  return log_audit(pool, "UPDATE", table, id, field, old_value, new_value);
}
Status audit_field_update_tx(Connection& conn, std::string_view table, std::int64_t id, std::string_view field,
                             OptText old_value, OptText new_value) {
  if (equal(old_value, new_value)) return {};
  return log_audit_tx(conn, "UPDATE", table, id, field, old_value, new_value);
}
Status audit_read(Pool& pool, std::string_view table, std::int64_t id) {
  return log_audit(pool, "READ", table, id, std::nullopt, std::nullopt, std::nullopt);
}
Status audit_delete(Pool& pool, std::string_view table, std::int64_t id) {
  return log_audit(pool, "DELETE", table, id, std::nullopt, std::nullopt, std::nullopt);
}

Status audited_delete(DatabaseState& state, std::string_view table, std::int64_t id,
                      const std::function<Status(Connection&)>& body) {
  return state.with_connection([&](PooledConnection& c) -> Status {
    auto tx = begin(c.conn());
    if (!tx) return std::unexpected(tx.error());
    if (auto done = body(c.conn()); !done) return done;  // the guard rolls back
    // Runs on the connection that holds the transaction, so the row commits together with the
    // deletion. It comes after the body, so a failed deletion never reaches it.
    drop_audit_failure(log_audit_tx(c.conn(), "DELETE", table, id, std::nullopt, std::nullopt, std::nullopt));
    if (auto cm = commit(*tx); !cm) return std::unexpected(cm.error());
    return {};
  });
}

}  // namespace velmoran::db
