#include "db/audit.hpp"

namespace velmoran::db {

namespace {

constexpr const char* kInsert =
    "INSERT INTO audit_logs (action, table_name, record_id, field_name, old_value, new_value)\n"
    "VALUES (?, ?, ?, ?, ?, ?)";

DbError last_error(sqlite3* conn) { return DbError{DbError::Kind::Sqlite, sqlite3_errcode(conn), sqlite3_errmsg(conn)}; }

int bind_text(sqlite3_stmt* st, int i, OptText v) {
  if (!v) return sqlite3_bind_null(st, i);
  return sqlite3_bind_text64(st, i, v->data(), v->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool equal(OptText a, OptText b) {
  if (!a && !b) return true;
  return a && b && *a == *b;
}

}  // namespace

Status log_audit_tx(sqlite3* conn, std::string_view action, std::string_view table_name, OptId record_id,
                    OptText field_name, OptText old_value, OptText new_value) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn, kInsert, -1, &st, nullptr) != SQLITE_OK)
    return std::unexpected(from_sql_error(last_error(conn)));
  int rc = bind_text(st, 1, action);
  if (rc == SQLITE_OK) rc = bind_text(st, 2, table_name);
  if (rc == SQLITE_OK) rc = record_id ? sqlite3_bind_int64(st, 3, *record_id) : sqlite3_bind_null(st, 3);
  if (rc == SQLITE_OK) rc = bind_text(st, 4, field_name);
  if (rc == SQLITE_OK) rc = bind_text(st, 5, old_value);
  if (rc == SQLITE_OK) rc = bind_text(st, 6, new_value);
  if (rc == SQLITE_OK) rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  Status result;
  if (rc != SQLITE_OK) result = std::unexpected(from_sql_error(last_error(conn)));
  sqlite3_finalize(st);
  return result;
}

Status log_audit(Pool& pool, std::string_view action, std::string_view table_name, OptId record_id,
                 OptText field_name, OptText old_value, OptText new_value) {
  auto conn = pool.get();
  if (!conn) return std::unexpected(from_pool_error(conn.error()));
  return log_audit_tx(conn->get(), action, table_name, record_id, field_name, old_value, new_value);
}

Status audit_create(Pool& pool, std::string_view table, std::int64_t id) {
  return log_audit(pool, "CREATE", table, id, std::nullopt, std::nullopt, std::nullopt);
}
Status audit_create_tx(sqlite3* conn, std::string_view table, std::int64_t id) {
  return log_audit_tx(conn, "CREATE", table, id, std::nullopt, std::nullopt, std::nullopt);
}
Status audit_field_update(Pool& pool, std::string_view table, std::int64_t id, std::string_view field,
                          OptText old_value, OptText new_value) {
  if (equal(old_value, new_value)) return {};
  return log_audit(pool, "UPDATE", table, id, field, old_value, new_value);
}
Status audit_field_update_tx(sqlite3* conn, std::string_view table, std::int64_t id, std::string_view field,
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

}  // namespace velmoran::db
