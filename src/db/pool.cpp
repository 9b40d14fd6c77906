#include "db/pool.hpp"

#include <algorithm>

#include "host/logging.hpp"

namespace velmoran::db {

namespace {
constexpr std::string_view kTarget = "velmoran_lib::db";
using Clock = std::chrono::steady_clock;
}  // namespace

PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    release();
    pool_ = std::move(o.pool_);
    db_ = o.db_;
    created_ = o.created_;
    o.db_ = nullptr;
  }
  return *this;
}

void PooledConnection::release() {
  if (db_ != nullptr && pool_) pool_->give_back(db_, created_);
  db_ = nullptr;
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
  for (auto& i : idle_) sqlite3_close_v2(i.db);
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
    sqlite3* db = nullptr;
    if (auto opened = opener_()) {
      db = *opened;
      if (auto ok = customizer_(db); !ok) {
        error = ok.error();
        sqlite3_close_v2(db);
        db = nullptr;
      }
    } else {
      error = opened.error();
    }
    lock.lock();
    --opening_;
    if (db != nullptr) {
      if (stopping_) {
        sqlite3_close_v2(db);
        return;
      }
      ++open_;
      const auto now = Clock::now();
      idle_.insert(idle_.begin(), Idle{db, now, now});  // fresh ones go behind returned ones
      backoff = settings_.backoff_start;
      available_.notify_all();
      continue;
    }
    last_error_ = error;
    lock.unlock();
    log::error(kTarget, error);
    lock.lock();
    stop_cv_.wait_for(lock, backoff, [&] { return stopping_; });
    backoff = std::min(backoff * 2, settings_.backoff_max);
  }
}

void Pool::reaper_loop() {
  std::unique_lock lock(mu_);
  while (!stop_cv_.wait_for(lock, settings_.reaper_interval, [&] { return stopping_; })) {
    const auto now = Clock::now();
    std::vector<sqlite3*> expired;
    std::erase_if(idle_, [&](const Idle& i) {
      const bool old = now - i.returned >= settings_.idle_timeout || now - i.created >= settings_.max_lifetime;
      if (old) expired.push_back(i.db);
      return old;
    });
    open_ -= expired.size();
    if (!expired.empty()) need_open_.notify_all();
    lock.unlock();
    for (auto* db : expired) sqlite3_close_v2(db);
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
    Idle entry = idle_.back();  // the most recently returned first
    idle_.pop_back();
    lock.unlock();
    // A connection that cannot run an empty batch is broken: replace it.
    if (sqlite3_exec(entry.db, "", nullptr, nullptr, nullptr) == SQLITE_OK)
      return PooledConnection(shared_from_this(), entry.db, entry.created);
    sqlite3_close_v2(entry.db);
    lock.lock();
    --open_;
    need_open_.notify_all();
  }
}

void Pool::give_back(sqlite3* db, Clock::time_point created) {
  // Never reuse a connection inside an open transaction.
  if (sqlite3_get_autocommit(db) == 0) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (sqlite3_get_autocommit(db) == 0) {
      log::error(kTarget, "Closing a connection that could not be rolled back");
      sqlite3_close_v2(db);
      std::lock_guard lock(mu_);
      --open_;
      need_open_.notify_all();
      return;
    }
  }
  std::lock_guard lock(mu_);
  if (stopping_) {
    sqlite3_close_v2(db);
    --open_;
    return;
  }
  idle_.push_back(Idle{db, created, Clock::now()});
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
