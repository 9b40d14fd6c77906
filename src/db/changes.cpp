/*
 * Keeps, table by table and column by column, the number of the last commit that changed it, so a
 * remembered read is checked by comparing numbers. On the write side, SQLite's hooks gather one
 * transaction's changes in open_ without taking the log's lock, and the commit hook folds them
 * into the log. On the read side, the authorizer collects tables and columns into a Reads, which
 * changed_since compares with the generation the caller kept. The caller must take that generation
 * before it reads, or a commit in between would go unnoticed.
 */
#include "db/changes.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace velmoran::db {

namespace {
bool in_main(const char* database) { return database != nullptr && std::strcmp(database, "main") == 0; }

// Equal values: the same type and the same bytes.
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
      // Compared as bytes, 0.0 and -0.0 count as different, which == would hide.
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

std::uint64_t ChangeLog::generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

// Reads and fills names_, so the caller must hold mu_. If the schema cannot be read, the empty
// list is kept as well; a lookup in it finds nothing, which changed_since takes as a change.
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

ReadsNoted::ReadsNoted(Connection& conn, Reads& into) : db_(conn.handle()) {
  sqlite3_set_authorizer(db_, &ReadsNoted::noted, &into);
}

ReadsNoted::~ReadsNoted() { sqlite3_set_authorizer(db_, nullptr, nullptr); }

int ReadsNoted::noted(void* into, int action, const char* table, const char* column, const char* database,
                      const char*) {
  if (action != SQLITE_READ || table == nullptr || !in_main(database)) return SQLITE_OK;
  // The entry is made even when no column follows, so a bare count still depends on the table's
  // rows.
  auto& columns = (*static_cast<Reads*>(into))[table];
  if (column != nullptr && *column != '\0') columns.emplace(column);  // empty: the table read without a column
  return SQLITE_OK;
}

bool ChangeLog::changed_since(Connection& conn, std::uint64_t generation, const Reads& reads) {
  std::lock_guard lock(mu_);
  for (const auto& [name, columns] : reads) {
    const auto t = tables_.find(name);
    if (t == tables_.end()) continue;
    const Table& table = t->second;
    if (table.rows > generation) return true;
    // updated is the newest of the column numbers, so a table not updated since skips the name
    // lookup. With generation 5, updated 7 and columns {3, 7}, a read of the first column still
    // holds and one of the second does not.
    if (table.updated <= generation) continue;
    for (const auto& column : columns) {
      const auto at = position(conn, name, column);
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

void ConnectionWatch::changing(void* self, sqlite3* db, int op, const char* database, const char* table,
                               long long old_rowid, long long new_rowid) {
  if (!in_main(database)) return;
  auto& written = static_cast<ConnectionWatch*>(self)->open_.tables[table];
  // An insert, a delete or a moved rowid makes every read of the table stale, so the values need
  // no comparing.
  if (op != SQLITE_UPDATE || old_rowid != new_rowid) {
    written.rows = true;
    return;
  }
  const int n = sqlite3_preupdate_count(db);
  if (written.columns.size() < static_cast<std::size_t>(n)) written.columns.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    sqlite3_value* before = nullptr;
    sqlite3_value* after = nullptr;
    // A value SQLite cannot supply counts as changed. Flags are not taken back within the
    // transaction, so an update from 1 to 2 and another back to 1 still mark the column.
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

}  // namespace velmoran::db
