#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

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

// A connection borrowed from the pool; goes back when it is destroyed. A
// connection that comes back inside an open transaction is rolled back, and
// closed instead of reused when that fails.
class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(std::shared_ptr<Pool> pool, Connection conn, std::chrono::steady_clock::time_point created)
      : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {}
  ~PooledConnection() { release(); }
  PooledConnection(PooledConnection&& o) noexcept { *this = std::move(o); }
  PooledConnection& operator=(PooledConnection&& o) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;

  Connection& conn() { return *conn_; }
  Connection* operator->() { return &*conn_; }
  Connection& operator*() { return *conn_; }
  sqlite3* get() const { return conn_ ? conn_->handle() : nullptr; }
  // The pool it came from (audit writes borrow a second connection of it).
  Pool& pool() const { return *pool_; }
  explicit operator bool() const { return conn_.has_value(); }
  // Give it back now.
  void release();

 private:
  std::shared_ptr<Pool> pool_;
  std::optional<Connection> conn_;
  std::chrono::steady_clock::time_point created_{};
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

  // Write transactions committed on this pool's connections (a commit hook on each
  // counts them): what a body read is still what the store holds while this and the
  // connection's data_version (other writers of the file) are what they were.
  std::uint64_t commits() const { return commits_.load(std::memory_order_relaxed); }

  // One value of type T kept with this pool, made on first use: what is derived
  // from the store lives as long as the unlocked store, and goes when it is locked.
  // Used by command bodies, under the database lock.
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
    Connection db;
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::time_point returned;
  };
  void start();
  void worker_loop();
  void reaper_loop();
  void give_back(Connection db, std::chrono::steady_clock::time_point created);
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
  std::atomic<std::uint64_t> commits_{0};
  std::mutex kept_mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> kept_;
};

}  // namespace velmoran::db
