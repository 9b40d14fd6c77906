#include "db/pool.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "host/logging.hpp"

namespace velmoran::db {

namespace {
constexpr std::string_view kPoolLog = "velmoran_lib::db";
using Clock = std::chrono::steady_clock;

int count_commit(void* counter) {
  static_cast<std::atomic<std::uint64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
  return 0;  // the commit goes ahead
}
}  // namespace

PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    release();
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
    created_ = o.created_;
    o.conn_.reset();
  }
  return *this;
}

void PooledConnection::release() {
  if (conn_ && pool_) pool_->give_back(std::move(*conn_), created_);
  conn_.reset();
  pool_.reset();
}

Pool::Pool(Opener opener, Customizer customizer, PoolSettings settings)
    : opener_(std::move(opener)), customizer_(std::move(customizer)), settings_(settings) {}

std::expected<std::shared_ptr<Pool>, PoolError> Pool::create(Opener opener, Customizer customizer,
                                                             PoolSettings settings) {
  auto pool = std::make_shared<Pool>(std::move(opener), std::move(customizer), settings);
  pool->start();
  std::unique_lock lock(pool->mu_);
  const bool filled = pool->available_.wait_for(lock, settings.connection_timeout,
                                                [&] { return pool->idle_.size() >= settings.min_idle; });
  if (!filled) {
    auto err = pool->timeout_error();
    lock.unlock();
    return std::unexpected(err);  // the pool stops and closes what it opened
  }
  return pool;
}

void Pool::start() {
  for (unsigned i = 0; i < settings_.workers; ++i) threads_.emplace_back([this] { worker_loop(); });
  threads_.emplace_back([this] { reaper_loop(); });
}

Pool::~Pool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  need_open_.notify_all();
  stop_cv_.notify_all();
  available_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  idle_.clear();
}

PoolError Pool::timeout_error() const {
  std::string text = "timed out waiting for connection";
  if (!last_error_.empty()) text += ": " + last_error_;
  return PoolError{text};
}

void Pool::worker_loop() {
  auto backoff = settings_.backoff_start;
  std::unique_lock lock(mu_);
  for (;;) {
    need_open_.wait(lock, [&] { return stopping_ || open_ + opening_ < settings_.min_idle; });
    if (stopping_) return;
    ++opening_;
    lock.unlock();
    std::string error;
    std::optional<Connection> db;
    if (auto opened = opener_()) {
      db = std::move(*opened);
      if (auto ok = customizer_(*db); !ok) {
        error = ok.error();
        db.reset();
      } else {
        sqlite3_commit_hook(db->handle(), &count_commit, &commits_);
      }
    } else {
      error = opened.error();
    }
    lock.lock();
    --opening_;
    if (db) {
      if (stopping_) {
        lock.unlock();
        return;  // the connection closes here
      }
      ++open_;
      const auto now = Clock::now();
      idle_.insert(idle_.begin(), Idle{std::move(*db), now, now});  // fresh ones go behind returned ones
      backoff = settings_.backoff_start;
      available_.notify_all();
      continue;
    }
    last_error_ = error;
    lock.unlock();
    log::error(kPoolLog, error);
    lock.lock();
    stop_cv_.wait_for(lock, backoff, [&] { return stopping_; });
    backoff = std::min(backoff * 2, settings_.backoff_max);
  }
}

void Pool::reaper_loop() {
  std::unique_lock lock(mu_);
  while (!stop_cv_.wait_for(lock, settings_.reaper_interval, [&] { return stopping_; })) {
    const auto now = Clock::now();
    std::vector<Idle> expired;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (now - it->returned >= settings_.idle_timeout || now - it->created >= settings_.max_lifetime) {
        expired.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
    open_ -= expired.size();
    if (!expired.empty()) need_open_.notify_all();
    lock.unlock();
    expired.clear();  // closes them outside the lock
    lock.lock();
  }
}

std::expected<PooledConnection, PoolError> Pool::get() {
  const auto deadline = Clock::now() + settings_.connection_timeout;
  std::unique_lock lock(mu_);
  for (;;) {
    if (!available_.wait_until(lock, deadline, [&] { return stopping_ || !idle_.empty(); }))
      return std::unexpected(timeout_error());
    if (stopping_) return std::unexpected(PoolError{"pool is closed"});
    Idle entry = std::move(idle_.back());  // the most recently returned first
    idle_.pop_back();
    lock.unlock();
    // A connection that cannot run an empty batch is broken: replace it.
    if (entry.db.exec("")) return PooledConnection(shared_from_this(), std::move(entry.db), entry.created);
    { Connection broken = std::move(entry.db); }
    lock.lock();
    --open_;
    need_open_.notify_all();
  }
}

void Pool::give_back(Connection db, Clock::time_point created) {
  // Never reuse a connection inside an open transaction.
  if (db.in_transaction()) {
    (void)db.exec("ROLLBACK");
    if (db.in_transaction()) {
      log::error(kPoolLog, "Closing a connection that could not be rolled back");
      { Connection closing = std::move(db); }
      std::lock_guard lock(mu_);
      --open_;
      need_open_.notify_all();
      return;
    }
  }
  std::lock_guard lock(mu_);
  if (stopping_) {
    --open_;
    return;  // closes as `db` goes
  }
  idle_.push_back(Idle{std::move(db), created, Clock::now()});
  available_.notify_one();
}

Pool::State Pool::state() const {
  std::lock_guard lock(mu_);
  return {open_, idle_.size()};
}

std::string Pool::last_error() const {
  std::lock_guard lock(mu_);
  return last_error_;
}

}  // namespace velmoran::db
