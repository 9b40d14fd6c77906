/*
 * Brackets a command body in BEGIN and COMMIT and publishes its connection in a thread-local
 * pointer, through which body_connection lets code deeper in the same thread write inside that
 * transaction.
 */
#include "db/database_state.hpp"

namespace velmoran::db {

std::mutex& key_file_lock() {
  static std::mutex mu;
  return mu;
}

namespace {
thread_local PooledConnection* running_body = nullptr;
}

BodyTransaction::BodyTransaction(PooledConnection& conn) : conn_(conn), outer_(running_body) {
  if (auto r = conn_->exec("BEGIN"); !r) {
    begin_error_ = std::move(r.error());
    return;
  }
  open_ = true;
  running_body = &conn_;
}

BodyTransaction::~BodyTransaction() {
  if (!open_) return;
  running_body = outer_;
  // Only a body that threw ends here uncommitted: what it left half done goes.
  if (conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
}

DbStatus BodyTransaction::commit() {
  if (!open_) return {};
  open_ = false;
  running_body = outer_;
  if (!conn_->in_transaction()) return {};
  auto r = conn_->exec("COMMIT");
  // A COMMIT that fails, as with SQLITE_BUSY, can leave the transaction open; without the rollback
  // the connection would carry it into its next use.
  if (!r && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
  return r;
}

Connection* body_connection(const Pool& pool) {
  if (running_body == nullptr || &running_body->pool() != &pool || !running_body->conn().in_transaction())
    return nullptr;
  return &running_body->conn();
}

}  // namespace velmoran::db
