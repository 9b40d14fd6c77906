#pragma once
// Summaries read from the store and remembered with the pool: a screen that asks
// again while nothing it reads has been written gets what was read before.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "db/pool.hpp"
#include "db/query.hpp"
#include "records/dashboard.hpp"

namespace velmoran::db {

// Values of type V read by key K, remembered while the store is as they were read
// from it: the same connection (by serial: its data_version, which changes with a
// commit by any other connection to the file, compares only with its own), that
// data_version, and no commit of the pool since that touched what the read depends
// on. Any other change reads anew and forgets every key. A transaction that has
// written reads past the cache: what it wrote is not committed yet and may still be
// rolled back.
template <class K, class V>
class Remembered {
 public:
  explicit Remembered(std::size_t keys = 1) : keys_(keys) {}

  // The value for `key`: remembered, or read by `read(Connection&) -> Result<V>`
  // from what `reads` name.
  template <class Read>
  Result<V> get(PooledConnection& c, std::span<const TableRead> reads, const K& key, Read&& read) {
    if (sqlite3_txn_state(c.get(), "main") == SQLITE_TXN_WRITE) return std::forward<Read>(read)(c.conn());
    auto version = db::count(c.conn(), "PRAGMA data_version");
    if (!version) return std::unexpected(version.error());
    auto& changes = c.pool().changes();
    std::lock_guard lock(mu_);
    if (c.serial() != serial_ || *version != data_version_ || changes.changed_since(c.conn(), generation_, reads)) {
      values_.clear();
      serial_ = c.serial();
      data_version_ = *version;
      generation_ = changes.generation();
    } else if (const auto found = values_.find(key); found != values_.end()) {
      return found->second;
    }
    Result<V> out = std::forward<Read>(read)(c.conn());
    if (!out) return out;
    if (values_.size() >= keys_) values_.clear();
    values_.emplace(key, *out);
    return out;
  }

 private:
  std::mutex mu_;
  std::size_t keys_;
  std::uint64_t serial_ = 0;  // no connection has serial 0
  std::int64_t data_version_ = 0;
  std::uint64_t generation_ = 0;
  std::map<K, V> values_;
};

// What the first screens ask again and again, each counted over the whole store.
struct SummaryCache {
  // The dashboard's summary by the day asked and the local day (the overdue days
  // count to it).
  Remembered<std::pair<std::string, std::string>, records::DashboardSummary> dashboard;
  // The number of sessions a filter of the sessions page matches, by the filter.
  Remembered<std::string, std::int64_t> sitzungen_gesamt{64};
};

}  // namespace velmoran::db
