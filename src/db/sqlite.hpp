#pragma once
// A small RAII layer over SQLite/SQLCipher: connections, prepared statements and
// transactions. Every failure is a DbError carrying SQLite's own message, so that
// from_sql_error can turn it into an AppError. Values always travel as bound
// parameters; statement texts are fixed.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace velmoran::db {

template <class T>
using DbResult = std::expected<T, DbError>;
using DbStatus = std::expected<void, DbError>;

class Statement;

class Connection {
 public:
  // Read-write, create, URI file names, no internal mutex: one thread uses a
  // connection at a time (the pool hands it out).
  static const int kDefaultFlags;

  // Opens (and, with the create flag, creates) the database file.
  static DbResult<Connection> open(const std::filesystem::path& path, int flags = kDefaultFlags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Keys the connection with the bytes of `secret` (SQLCipher derives the page
  // key from them as a passphrase). The secret never becomes SQL text.
  DbStatus key(std::string_view secret);

  // Runs a batch of statements; rows they return are ignored.
  DbStatus exec(std::string_view sql);

  DbResult<Statement> prepare(std::string_view sql);

  // The statement of `sql`, compiled at its first use on this connection and kept
  // for the next, reset and without bindings: for a write whose program is dear to
  // compile (the patients' search triggers). Valid while the connection lives; the
  // caller resets it and clears its bindings after use.
  DbResult<Statement*> kept(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Whether a transaction is open on this connection.
  bool in_transaction() const;

  sqlite3* handle() const { return db_; }

  // The connection's current error for result code `rc`.
  DbError error(int rc) const;

 private:
  explicit Connection(sqlite3* db);
  void close();
  sqlite3* db_ = nullptr;
  std::vector<std::pair<std::string, std::unique_ptr<Statement>>> kept_;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding by 1-based index. A failed bind is remembered and reported by the
  // next step(), so binds can be chained.
  Statement& bind_null(int index);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
  // NULL when empty.
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind(int index, const std::optional<double>& value);
  Statement& bind(int index, const std::optional<std::string>& value);

  // Advances: true when a row is available, false when the statement is done.
  DbResult<bool> step();
  // Steps once and requires a row (DbError::no_rows() otherwise).
  DbStatus expect_row();
  // Steps to the end (statements without rows, or whose rows are not needed).
  DbStatus run();
  // Makes the statement ready to run again; bindings stay.
  void reset();
  // Drops the bound values (the parameters read NULL until bound again).
  void clear_bindings();

  int column_count() const;
  bool is_null(int col) const;
  std::int64_t int64(int col) const;
  double real(int col) const;
  std::string text(int col) const;  // "" for NULL
  // The same bytes, valid until the next step, reset or read of the column as another type.
  std::string_view text_view(int col) const;
  std::vector<std::uint8_t> blob(int col) const;
  std::optional<std::int64_t> optional_int64(int col) const;
  std::optional<double> optional_real(int col) const;
  std::optional<std::string> optional_text(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement& note_bind(int rc);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::optional<DbError> bind_error_;
};

// "BEGIN TRANSACTION" on construction by begin(); "ROLLBACK" when it goes out of
// scope without commit(), so a connection never goes back with an open
// transaction. Inside an open transaction (every command body runs in one) it is
// a savepoint instead: commit() releases it, a rollback undoes only its own steps.
class Transaction {
 public:
  static DbResult<Transaction> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  DbStatus commit();
  DbStatus rollback();

 private:
  Transaction(Connection& conn, bool savepoint) : conn_(&conn), savepoint_(savepoint) {}
  Connection* conn_;
  bool savepoint_ = false;
};

}  // namespace velmoran::db
