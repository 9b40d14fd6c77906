#pragma once
// What the pool's connections commit, table by table and, for updates, column by
// column: a read remembered from the store stays true until a commit touches a
// table or column it read. The pool sets the hooks on each connection it opens;
// what a read reads is noted from its statements as SQLite prepares them.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"

struct sqlite3;

namespace velmoran::db {

// The tables of the main database a read depends on, each with the columns of it
// the read looks at (none: only its rows, as a bare count reads them). Rows added or
// removed always count.
using Reads = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

// While it lives, adds to `into` what the statements prepared on `conn` read, as
// SQLite's authorizer names it at prepare time: each column of each table, also
// through views, subqueries and joins. What a remembered read depends on is then its
// statements' own, and a statement changed to read one more column depends on it.
class ReadsNoted {
 public:
  ReadsNoted(Connection& conn, Reads& into);
  ~ReadsNoted();
  ReadsNoted(const ReadsNoted&) = delete;
  ReadsNoted& operator=(const ReadsNoted&) = delete;

 private:
  static int noted(void* into, int action, const char* table, const char* column, const char* database,
                   const char* trigger_or_view);
  sqlite3* db_;
};

// Every commit of the pool's connections, as the generation it happened in.
class ChangeLog {
 public:
  // What one transaction wrote in the main database.
  struct Written {
    struct Table {
      bool rows = false;          // rows added or removed, or a row's rowid changed
      std::vector<bool> columns;  // by position: a value an update changed
    };
    std::map<std::string, Table, std::less<>> tables;
  };

  // The current generation: commits after now have a higher one.
  std::uint64_t generation() const;
  // Whether a commit after `generation` touched what `reads` depend on. The
  // columns are found by name in the schema `conn` reads (once per table: the
  // schema stays as it is while the store is unlocked).
  bool changed_since(Connection& conn, std::uint64_t generation, const Reads& reads);
  void commit(const Written& written);

 private:
  struct Table {
    std::uint64_t rows = 0;              // the generation of the last commit that added or removed rows
    std::uint64_t updated = 0;           // ... that changed a value
    std::vector<std::uint64_t> columns;  // ... that changed a value of the column, by position
  };
  // The position of `column` in `table`, if it has one.
  std::optional<std::size_t> position(Connection& conn, std::string_view table, std::string_view column);

  mutable std::mutex mu_;
  std::uint64_t generation_ = 0;
  std::map<std::string, Table, std::less<>> tables_;
  std::map<std::string, std::vector<std::string>, std::less<>> names_;  // the columns of a table, in order
};

// The hooks of one connection: while a transaction is open they note what it
// writes (the pre-update hook sees every row written, also by foreign-key actions
// and REPLACE, and the values an update changes; with it set SQLite empties no
// table without naming each row), and hand it to the log when it commits; a
// rollback forgets it. Lives at a fixed address for as long as the connection is
// open (the hooks point at it).
class ConnectionWatch {
 public:
  ConnectionWatch(ChangeLog& log, sqlite3* db);
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

 private:
  static void changing(void* self, sqlite3* db, int op, const char* database, const char* table, long long old_rowid,
                       long long new_rowid);
  static int committed(void* self);
  static void rolled_back(void* self);

  ChangeLog& log_;
  ChangeLog::Written open_;
};

}  // namespace velmoran::db
