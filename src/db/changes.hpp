#pragma once
// What the pool's connections commit, table by table and, for updates, column by
// column: a read remembered from the store stays true until a commit touches a
// table or column it read. Built with the pool (src/db/pool.cpp), whose
// connections carry the hooks.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;

namespace velmoran::db {

// A table a read depends on, and the columns of it the read looks at (none listed:
// all of them). Rows added or removed always count.
struct TableRead {
  std::string_view table;
  std::span<const std::string_view> columns = {};
};

// Every commit of the pool's connections, as the generation it happened in.
class ChangeLog {
 public:
  // What one transaction wrote in the main database.
  struct Written {
    struct Table {
      bool rows = false;              // rows added or removed (or the table dropped or altered)
      bool updated = false;           // rows updated
      std::set<std::string> columns;  // the columns updates set, as far as known
    };
    std::map<std::string, Table, std::less<>> tables;
  };

  // The current generation: commits after now have a higher one.
  std::uint64_t generation() const;
  // Whether a commit after `generation` touched what `reads` depend on.
  bool changed_since(std::uint64_t generation, std::span<const TableRead> reads) const;
  void commit(const Written& written);

 private:
  struct Table {
    std::uint64_t rows = 0;     // the generation of the last commit that added or removed rows
    std::uint64_t updated = 0;  // ... that updated rows
    std::uint64_t unknown = 0;  // ... that updated rows in columns not known
    std::map<std::string, std::uint64_t, std::less<>> columns;
  };
  mutable std::mutex mu_;
  std::uint64_t generation_ = 0;
  std::map<std::string, Table, std::less<>> tables_;
};

// The hooks of one connection: while a transaction is open they note what it
// writes (the authorizer names the tables and columns each statement prepared
// writes, the update hook each row changed, also by foreign-key actions), and hand
// it to the log when it commits; a rollback forgets it. Columns are those of the
// UPDATE statements prepared since the last commit or rollback; rows updated in a
// table without such a statement count as every column. Lives at a fixed address
// for as long as the connection is open (the hooks point at it).
class ConnectionWatch {
 public:
  ConnectionWatch(ChangeLog& log, sqlite3* db);
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

 private:
  static int authorize(void* self, int action, const char* a, const char* b, const char* database, const char*);
  static void row_changed(void* self, int op, const char* database, const char* table, long long rowid);
  static int committed(void* self);
  static void rolled_back(void* self);

  ChangeLog& log_;
  sqlite3* db_;
  ChangeLog::Written open_;
};

}  // namespace velmoran::db
