#pragma once
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "db/pool.hpp"
#include "error/app_error.hpp"

namespace velmoran::db {

// The one lock around the key files: lifecycle commands, backups and restores
// hold it for their whole body (always taken before the DatabaseState lock).
std::mutex& key_file_lock();

// The transaction a command body runs in: "BEGIN" before the body, "COMMIT" after
// it, whatever it answers, so that what the body changed stays exactly as when
// each statement committed on its own, but a change and the audit rows written
// with it commit together (and a crash keeps both or neither). While it is open,
// the pooled audit writer writes on this connection (see body_connection).
class BodyTransaction {
 public:
  explicit BodyTransaction(PooledConnection& conn);
  ~BodyTransaction();
  BodyTransaction(const BodyTransaction&) = delete;
  BodyTransaction& operator=(const BodyTransaction&) = delete;
  // The error of "BEGIN", if it failed.
  const std::optional<DbError>& begin_error() const { return begin_error_; }
  // Commits what is open (an error may have rolled it back already).
  DbStatus commit();

 private:
  PooledConnection& conn_;
  PooledConnection* outer_ = nullptr;
  std::optional<DbError> begin_error_;
  bool open_ = false;
};

// The connection of the body running on this thread with a connection of `pool`,
// inside its transaction, or null.
Connection* body_connection(const Pool& pool);

// Shared state of the encrypted store: behind one lock, the pool of the unlocked
// database; empty while locked. Every database command goes through
// with_connection(): lock first, connection second, both for the whole body.
class DatabaseState {
 public:
  DatabaseState() = default;

  // Runs `body(PooledConnection&)` -> Result<T> under the lock with a pooled
  // connection. The connection goes back before the lock is released. A body
  // that throws marks the lock broken: every later use answers DatabaseLockFailed.
  template <class F>
  auto with_connection(F&& body) -> std::invoke_result_t<F, PooledConnection&> {
    using R = std::invoke_result_t<F, PooledConnection&>;
    std::lock_guard lock(mu_);
    if (broken_) return R(std::unexpect, AppError::database_lock_failed());
    if (!pool_) return R(std::unexpect, AppError::database_not_initialized());
    auto conn = pool_->get();
    if (!conn) return R(std::unexpect, from_pool_error(conn.error()));
    try {
      std::optional<R> result;
      {
        BodyTransaction tx(*conn);
        if (tx.begin_error()) return R(std::unexpect, from_sql_error(*tx.begin_error()));
        result.emplace(std::forward<F>(body)(*conn));
        if (auto c = tx.commit(); !c && *result) result.emplace(std::unexpect, from_sql_error(c.error()));
      }
      conn->release();
      return std::move(*result);
    } catch (const std::exception& e) {
      broken_ = true;
      conn->release();
      return R(std::unexpect, AppError::internal(e.what()));
    } catch (...) {
      broken_ = true;
      conn->release();
      return R(std::unexpect, AppError::internal("unexpected failure"));
    }
  }

  // Runs `body(std::shared_ptr<Pool>&)` under the lock (no connection taken).
  template <class F>
  auto with_lock(F&& body) -> std::invoke_result_t<F, std::shared_ptr<Pool>&> {
    using R = std::invoke_result_t<F, std::shared_ptr<Pool>&>;
    std::lock_guard lock(mu_);
    if (broken_) return R(std::unexpect, AppError::database_lock_failed());
    try {
      return std::forward<F>(body)(pool_);
    } catch (...) {
      broken_ = true;
      return R(std::unexpect, AppError::database_lock_failed());
    }
  }

  // Whether a pool is present (DatabaseLockFailed when the lock is broken).
  Result<bool> is_initialized() {
    return with_lock([](std::shared_ptr<Pool>& p) -> Result<bool> { return p != nullptr; });
  }
  // Replaces the stored pool; the old one closes when its last user lets go.
  Status store(std::shared_ptr<Pool> pool) {
    return with_lock([&](std::shared_ptr<Pool>& p) -> Status {
      p = std::move(pool);
      return {};
    });
  }
  // Lets go of the pool: the database is locked.
  Status clear() { return store(nullptr); }

  // Runs `copy()` while no database write is in flight and no key file changes:
  // holds the key-file lock, then this state's lock (the order every path keeps).
  // Backups and restores copy velmoran.db and the key files inside it. A broken
  // lock does not stop it: no body runs any more, so the files are at rest.
  template <class F>
  auto with_files_quiesced(F&& copy) -> std::invoke_result_t<F> {
    std::lock_guard files(key_file_lock());
    std::lock_guard lock(mu_);
    return std::forward<F>(copy)();
  }

  // Test hook: what a body that died holding the lock leaves behind.
  void mark_broken() {
    std::lock_guard lock(mu_);
    broken_ = true;
  }

 private:
  std::mutex mu_;
  std::shared_ptr<Pool> pool_;
  bool broken_ = false;
};

}  // namespace velmoran::db
