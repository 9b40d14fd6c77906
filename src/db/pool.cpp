/*
 * Keeps SQLite connections open in the background and lends them out. Worker threads open
 * connections until the target count is met, get() takes one from the back of idle_, and a
 * PooledConnection hands it back through give_back(). A reaper thread closes idle ones that have
 * grown too old and wakes the workers to replace them. mu_ guards the idle list, the counters and
 * stopping_; opening, testing, rolling back and expiring connections happen outside it, so slow
 * database work does not hold up other callers.
 */
#include "db/pool.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "host/logging.hpp"

namespace velmoran::db {

namespace {
constexpr std::string_view kPoolLog = "velmoran_lib::db";
using Clock = std::chrono::steady_clock;
}  // namespace

PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    release();
    pool_ = std::move(o.pool_);
    m_ = std::move(o.m_);
    // A moved-from optional still holds a value, so without this `o` would go on reporting a
    // connection through operator bool.
    o.m_.reset();
  }
  return *this;
}

// pool_ is dropped last because it may be the final owner: the connection has to be back before
// ~Pool can run.
void PooledConnection::release() {
  if (m_ && pool_) pool_->give_back(std::move(*m_));
  m_.reset();
  pool_.reset();
}

Pool::Pool(Opener opener, Customizer customizer, PoolSettings settings)
    : opener_(std::move(opener)), customizer_(std::move(customizer)), settings_(settings) {}

std::expected<std::shared_ptr<Pool>, PoolError> Pool::create(Opener opener, Customizer customizer,
                                                             PoolSettings settings) {
  auto pool = std::make_shared<Pool>(std::move(opener), std::move(customizer), settings);
  pool->start();
  std::unique_lock lock(pool->mu_);
  // The workers do the opening; with the default settings this waits for 15 idle connections, at
  // most 30 seconds.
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

// stopping_ is set under mu_ so that a thread between checking its condition and falling asleep
// cannot miss the wake-up. The joins also wait for an opener that is still running.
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
  // Members are destroyed in reverse order, changes_ before idle_, so the idle connections and
  // their watches go here while the change log still exists.
  idle_.clear();
}

// Call with mu_ held: the workers write last_error_ under it.
PoolError Pool::timeout_error() const {
  std::string text = "timed out waiting for connection";
  if (!last_error_.empty()) text += ": " + last_error_;
  return PoolError{text};
}

void Pool::worker_loop() {
  auto backoff = settings_.backoff_start;
  std::unique_lock lock(mu_);
  for (;;) {
    // The target min_idle is compared with idle and borrowed connections together, plus the
    // attempts under way. With a target of 15, 13 open and 2 being opened, a third worker keeps
    // waiting.
    need_open_.wait(lock, [&] { return stopping_ || open_ + opening_ < settings_.min_idle; });
    if (stopping_) return;
    ++opening_;
    lock.unlock();
    std::string error;
    std::unique_ptr<ConnectionWatch> watch;  // goes after the connection it watches
    std::optional<Connection> db;
    if (auto opened = opener_()) {
      db = std::move(*opened);
      if (auto ok = customizer_(*db); !ok) {
        error = ok.error();
        db.reset();
      } else {
        watch = std::make_unique<ConnectionWatch>(changes_, db->handle());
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
      PoolMember member{std::move(watch), std::move(*db), ++serials_, now};
      idle_.insert(idle_.begin(), Idle{std::move(member), now});  // fresh ones go behind returned ones
      backoff = settings_.backoff_start;
      available_.notify_all();
      continue;
    }
    last_error_ = error;
    lock.unlock();
    log::error(kPoolLog, error);
    lock.lock();
    // Waiting on stop_cv_ instead of sleeping lets the destructor cut the pause short. With the
    // defaults a worker pauses 200, 400, 800 ms and so on up to 12800, then 15000 ms until an
    // attempt succeeds.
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
      // Borrowed connections are not in idle_, so one past its lifetime is closed by a sweep after
      // it has come back.
      if (now - it->returned >= settings_.idle_timeout || now - it->member.created >= settings_.max_lifetime) {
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
  // One deadline covers the whole call, so discarding a broken connection does not restart the
  // wait.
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
    if (entry.member.db.exec("")) return PooledConnection(shared_from_this(), std::move(entry.member));
    { PoolMember broken = std::move(entry.member); }
    // The broken connection is closed by now; lowering open_ lets a worker open its replacement
    // while this loop waits again.
    lock.lock();
    --open_;
    need_open_.notify_all();
  }
}

void Pool::give_back(PoolMember member) {
  // Never reuse a connection inside an open transaction.
  Connection& db = member.db;
  if (db.in_transaction()) {
    (void)db.exec("ROLLBACK");
    // The result of ROLLBACK is ignored; what counts is whether the transaction has really ended.
    if (db.in_transaction()) {
      log::error(kPoolLog, "Closing a connection that could not be rolled back");
      { PoolMember closing = std::move(member); }
      std::lock_guard lock(mu_);
      --open_;
      need_open_.notify_all();
      return;
    }
  }
  std::lock_guard lock(mu_);
  if (stopping_) {
    --open_;
    return;  // closes as `member` goes
  }
  idle_.push_back(Idle{std::move(member), Clock::now()});
  available_.notify_one();
}

// With 15 open and 12 idle, 3 are lent out or being checked; attempts still under way are not
// counted.
Pool::State Pool::state() const {
  std::lock_guard lock(mu_);
  return {open_, idle_.size()};
}

std::string Pool::last_error() const {
  std::lock_guard lock(mu_);
  return last_error_;
}

}  // namespace velmoran::db
