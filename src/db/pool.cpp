#include "db/pool.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "db/summary_cache.hpp"
#include "host/logging.hpp"

namespace velmoran::db {

namespace {
constexpr std::string_view kPoolLog = "velmoran_lib::db";
using Clock = std::chrono::steady_clock;

bool in_main(const char* database) { return database != nullptr && std::strcmp(database, "main") == 0; }
}  // namespace

std::uint64_t ChangeLog::generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

std::optional<std::size_t> ChangeLog::position(Connection& conn, std::string_view table, std::string_view column) {
  auto names = names_.find(table);
  if (names == names_.end()) {
    std::vector<std::string> read;
    if (auto st = conn.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid")) {
      st->bind(1, table);
      while (true) {
        auto row = st->step();
        if (!row || !*row) break;
        read.push_back(st->text(0));
      }
    }
    names = names_.emplace(std::string(table), std::move(read)).first;
  }
  const auto& list = names->second;
  const auto found = std::find(list.begin(), list.end(), column);
  if (found == list.end()) return std::nullopt;
  return static_cast<std::size_t>(found - list.begin());
}

bool ChangeLog::changed_since(Connection& conn, std::uint64_t generation, std::span<const TableRead> reads) {
  std::lock_guard lock(mu_);
  for (const auto& read : reads) {
    const auto t = tables_.find(read.table);
    if (t == tables_.end()) continue;
    const Table& table = t->second;
    if (table.rows > generation) return true;
    if (table.updated <= generation) continue;
    if (read.columns.empty()) return true;
    for (const auto column : read.columns) {
      const auto at = position(conn, read.table, column);
      if (!at) return true;  // a column it does not know: the read depends on the whole table
      if (*at < table.columns.size() && table.columns[*at] > generation) return true;
    }
  }
  return false;
}

void ChangeLog::commit(const Written& written) {
  if (written.tables.empty()) return;
  std::lock_guard lock(mu_);
  const std::uint64_t now = ++generation_;
  for (const auto& [name, w] : written.tables) {
    auto& table = tables_[name];
    if (w.rows) table.rows = now;
    if (table.columns.size() < w.columns.size()) table.columns.resize(w.columns.size());
    for (std::size_t i = 0; i < w.columns.size(); ++i)
      if (w.columns[i]) table.updated = table.columns[i] = now;
  }
}

ConnectionWatch::ConnectionWatch(ChangeLog& log, sqlite3* db) : log_(log) {
  sqlite3_preupdate_hook(db, &ConnectionWatch::changing, this);
  sqlite3_commit_hook(db, &ConnectionWatch::committed, this);
  sqlite3_rollback_hook(db, &ConnectionWatch::rolled_back, this);
}

namespace {
bool same_value(sqlite3_value* a, sqlite3_value* b) {
  const int type = sqlite3_value_type(a);
  if (type != sqlite3_value_type(b)) return false;
  switch (type) {
    case SQLITE_NULL:
      return true;
    case SQLITE_INTEGER:
      return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT: {
      const double x = sqlite3_value_double(a);
      const double y = sqlite3_value_double(b);
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: {  // text and blobs: their bytes
      const int n = sqlite3_value_bytes(a);
      if (n != sqlite3_value_bytes(b)) return false;
      return n == 0 || std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b), static_cast<std::size_t>(n)) == 0;
    }
  }
}
}  // namespace

void ConnectionWatch::changing(void* self, sqlite3* db, int op, const char* database, const char* table,
                               long long old_rowid, long long new_rowid) {
  if (!in_main(database)) return;
  auto& written = static_cast<ConnectionWatch*>(self)->open_.tables[table];
  if (op != SQLITE_UPDATE || old_rowid != new_rowid) {
    written.rows = true;
    return;
  }
  const int n = sqlite3_preupdate_count(db);
  if (written.columns.size() < static_cast<std::size_t>(n)) written.columns.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    sqlite3_value* before = nullptr;
    sqlite3_value* after = nullptr;
    if (sqlite3_preupdate_old(db, i, &before) != SQLITE_OK || sqlite3_preupdate_new(db, i, &after) != SQLITE_OK ||
        !same_value(before, after))
      written.columns[static_cast<std::size_t>(i)] = true;
  }
}

int ConnectionWatch::committed(void* self) {
  auto& watch = *static_cast<ConnectionWatch*>(self);
  watch.log_.commit(watch.open_);
  watch.open_.tables.clear();
  return 0;  // the commit goes ahead
}

void ConnectionWatch::rolled_back(void* self) { static_cast<ConnectionWatch*>(self)->open_.tables.clear(); }

PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    release();
    pool_ = std::move(o.pool_);
    m_ = std::move(o.m_);
    o.m_.reset();
  }
  return *this;
}

void PooledConnection::release() {
  if (m_ && pool_) pool_->give_back(std::move(*m_));
  m_.reset();
  pool_.reset();
}

Pool::Pool(Opener opener, Customizer customizer, PoolSettings settings)
    : opener_(std::move(opener)),
      customizer_(std::move(customizer)),
      settings_(settings),
      summaries_(std::make_unique<SummaryCache>()) {}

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

Pool::State Pool::state() const {
  std::lock_guard lock(mu_);
  return {open_, idle_.size()};
}

std::string Pool::last_error() const {
  std::lock_guard lock(mu_);
  return last_error_;
}

}  // namespace velmoran::db
