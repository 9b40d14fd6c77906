#pragma once
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "db/pool.hpp"
#include "error/app_error.hpp"

namespace velmoran::db {

// The one lock around the key files: lifecycle commands, backups and restores
// hold it for their whole body (always taken before the DatabaseState lock).
std::mutex& key_file_lock();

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
      R result = std::forward<F>(body)(*conn);
      conn->release();
      return result;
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
