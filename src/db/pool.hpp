#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "db/changes.hpp"
#include "db/sqlite.hpp"
#include "error/app_error.hpp"

namespace velmoran::db {

struct PoolSettings {
  std::size_t max_size = 15;
  std::size_t min_idle = 15;
  std::chrono::milliseconds connection_timeout{30'000};
  std::chrono::milliseconds idle_timeout{10 * 60'000};
  std::chrono::milliseconds max_lifetime{30 * 60'000};
  std::chrono::milliseconds reaper_interval{30'000};
  unsigned workers = 3;
  std::chrono::milliseconds backoff_start{200};
  std::chrono::milliseconds backoff_max{15'000};
};

class Pool;

// One of the pool's connections with what goes with it: its serial (unique within
// the pool, never reused) and the watch of its hooks, which outlives it.
struct PoolMember {
  std::unique_ptr<ConnectionWatch> watch;
  Connection db;
  std::uint64_t serial = 0;
  std::chrono::steady_clock::time_point created;
};

// A connection borrowed from the pool; goes back when it is destroyed. A
// connection that comes back inside an open transaction is rolled back, and
// closed instead of reused when that fails.
class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(std::shared_ptr<Pool> pool, PoolMember member) : pool_(std::move(pool)), m_(std::move(member)) {}
  ~PooledConnection() { release(); }
  PooledConnection(PooledConnection&& o) noexcept { *this = std::move(o); }
  PooledConnection& operator=(PooledConnection&& o) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;

  Connection& conn() { return m_->db; }
  Connection* operator->() { return &m_->db; }
  Connection& operator*() { return m_->db; }
  sqlite3* get() const { return m_ ? m_->db.handle() : nullptr; }
  // Which of the pool's connections this is: its data_version compares only with its own.
  std::uint64_t serial() const { return m_ ? m_->serial : 0; }
  // The pool it came from (audit writes borrow a second connection of it).
  Pool& pool() const { return *pool_; }
  explicit operator bool() const { return m_.has_value(); }
  // Give it back now.
  void release();

 private:
  std::shared_ptr<Pool> pool_;
  std::optional<PoolMember> m_;
};

// A fixed-size pool of SQLite connections, kept open and set up by a hook when
// they are opened. Workers open connections in the background, replace expired
// ones and back off after failures. Hold it through a shared_ptr; checked-out
// connections keep it alive.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens a raw connection (the first one may create the file).
  using Opener = std::function<std::expected<Connection, std::string>()>;
  // Sets up a newly opened connection; an error counts as a failed attempt.
  using Customizer = std::function<std::expected<void, std::string>(Connection&)>;

  // Creates the pool and waits until `min_idle` connections are open, at most the
  // connection timeout.
  static std::expected<std::shared_ptr<Pool>, PoolError> create(Opener opener, Customizer customizer,
                                                                PoolSettings settings = {});
  ~Pool();

  // Waits at most the connection timeout for a free connection.
  std::expected<PooledConnection, PoolError> get();

  struct State {
    std::size_t connections;  // open, idle or in use
    std::size_t idle;
  };
  State state() const;
  std::string last_error() const;

  // What this pool's connections have committed, table by table and column by
  // column (hooks on each note it).
  ChangeLog& changes() { return changes_; }

  // What a command keeps beside the pool, one of each type T, made at its first use:
  // reads remembered while what they read is unchanged (db::Remembered). It lives as
  // long as the unlocked store, and goes when it is locked.
  template <class T>
  T& kept() {
    std::lock_guard lock(kept_mu_);
    auto& slot = kept_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  Pool(Opener opener, Customizer customizer, PoolSettings settings);

 private:
  friend class PooledConnection;
  struct Idle {
    PoolMember member;
    std::chrono::steady_clock::time_point returned;
  };
  void start();
  void worker_loop();
  void reaper_loop();
  void give_back(PoolMember member);
  PoolError timeout_error() const;

  Opener opener_;
  Customizer customizer_;
  PoolSettings settings_;
  mutable std::mutex mu_;
  std::condition_variable available_;  // an idle connection appeared
  std::condition_variable need_open_;  // a worker should open one
  std::condition_variable stop_cv_;
  std::vector<Idle> idle_;   // most recently returned at the back
  std::size_t open_ = 0;     // idle + in use
  std::size_t opening_ = 0;  // attempts under way
  std::string last_error_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::uint64_t serials_ = 0;  // the last serial given, under mu_
  ChangeLog changes_;
  std::mutex kept_mu_;
  std::map<std::type_index, std::shared_ptr<void>> kept_;
};

}  // namespace velmoran::db
