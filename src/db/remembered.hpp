#pragma once
// Reads of the store remembered with the pool: a screen that asks again while
// nothing the read depends on has been written gets what was read before. Which
// reads a command remembers is the command's (Pool::kept).
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "db/changes.hpp"
#include "db/pool.hpp"
#include "db/query.hpp"

namespace velmoran::db {

// Values of type V read by key K, remembered while the store is as they were read
// from it: the same connection (by serial: its data_version, which changes with a
// commit by any other connection to the file, compares only with its own), that
// data_version, and no commit of the pool since that touched what the reads of the
// remembered values depend on, as their statements were noted to read (ReadsNoted).
// Any other change reads anew and forgets every key. A transaction that has written
// reads past the cache: what it wrote is not committed yet and may still be rolled
// back.
template <class K, class V>
class Remembered {
 public:
  explicit Remembered(std::size_t keys = 1) : keys_(keys) {}

  // The value for `key`: remembered, or read by `read(Connection&) -> Result<V>`.
  template <class Read>
  Result<V> get(PooledConnection& c, const K& key, Read&& read) {
    if (sqlite3_txn_state(c.get(), "main") == SQLITE_TXN_WRITE) return std::forward<Read>(read)(c.conn());
    auto version = db::count(c.conn(), "PRAGMA data_version");
    if (!version) return std::unexpected(version.error());
    auto& changes = c.pool().changes();
    std::lock_guard lock(mu_);
    if (c.serial() != serial_ || *version != data_version_ || changes.changed_since(c.conn(), generation_, reads_)) {
      values_.clear();
      reads_.clear();
      serial_ = c.serial();
      data_version_ = *version;
      generation_ = changes.generation();
    } else if (const auto found = values_.find(key); found != values_.end()) {
      return found->second;
    }
    Result<V> out = [&] {
      ReadsNoted noted(c.conn(), reads_);
      return std::forward<Read>(read)(c.conn());
    }();
    if (!out) return out;
    if (values_.size() >= keys_) values_.clear();  // what they read stays noted: it reads anew at worst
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
  Reads reads_;  // what the remembered values' statements read
};

}  // namespace velmoran::db
