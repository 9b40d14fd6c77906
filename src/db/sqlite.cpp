/*
 * Wraps the SQLite C API so that result codes come back as DbError values. Connection::open yields
 * the owner of the handle; statements prepared on it keep the same handle to fetch error texts,
 * and Transaction sends its SQL through Connection::exec. On an encrypted store key() has to
 * follow open() before anything reads the file. A Transaction points at its Connection object,
 * which must therefore stay in place until the transaction has ended.
 */
#include "db/sqlite.hpp"

#include <sqlite3.h>

#include <climits>
#include <string>
#include <utility>

#include "db/sql_functions.hpp"
#include "db/wiping_memory.hpp"

namespace velmoran::db {

namespace {

// Call this right after the failing call: sqlite3_errmsg describes the most recent call on the
// handle. Without a handle, the general text for `rc` is used.
DbError sqlite_error(sqlite3* db, int rc) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return DbError{DbError::Kind::Sqlite, rc, msg != nullptr ? msg : sqlite3_errstr(rc)};
}

// SQLite takes lengths as int; longer texts cannot be bound or prepared.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

// Made without calling SQLite, so the text comes from the code; the connection's own message would
// belong to some earlier call.
DbError too_long() { return DbError{DbError::Kind::Sqlite, SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG)}; }

}  // namespace

const int Connection::kDefaultFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

DbResult<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  // Referenced so that the linker keeps the allocator's file, whose initialiser runs before main.
  (void)wiping_memory_installed();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails, so the message is read from it
  // first and the handle is then closed.
  if (rc != SQLITE_OK) {
    DbError err = sqlite_error(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(err));
  }
  // Later codes carry the detail, such as 2067 for a UNIQUE violation instead of plain 19; the low
  // byte (2067 & 0xff = 19) is still the primary code.
  sqlite3_extended_result_codes(db, 1);
  const int fn = register_functions(db);
  if (fn != SQLITE_OK) {
    DbError err = sqlite_error(db, fn);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(err));
  }
  return Connection(db);
}

Connection::Connection(sqlite3* db) : db_(db) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), kept_(std::move(other.kept_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this check a self-assignment would close the connection's own handle.
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    kept_ = std::move(other.kept_);
  }
  return *this;
}

Connection::~Connection() { close(); }

// The kept statements are finalized first, so that the connection closes at once.
void Connection::close() {
  kept_.clear();
  // A statement the caller still holds keeps the closed handle alive inside SQLite until that
  // statement is finalized.
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Looks the text up byte by byte, so a different spacing compiles a second entry. The unique_ptr
// keeps returned pointers valid when the vector grows. Asking for the same text again resets the
// one shared statement, so a caller must be done with its rows by then.
DbResult<Statement*> Connection::kept(std::string_view sql) {
  for (auto& [text, st] : kept_)
    if (text == sql) {
      // SQLite refuses binds on a statement that is still mid-run, hence the reset. Clearing also
      // drops a bind error left from the previous use, which would otherwise fail the next step().
      st->reset();
      st->clear_bindings();
      return st.get();
    }
  auto st = prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  kept_.emplace_back(std::string(sql), std::make_unique<Statement>(std::move(*st)));
  return kept_.back().second.get();
}

DbError Connection::error(int rc) const { return sqlite_error(db_, rc); }

DbStatus Connection::key(std::string_view secret) {
  if (!fits_int(secret.size())) return std::unexpected(too_long());
  // Success only means the key was accepted, not that it fits the file: a wrong one shows at the
  // first read.
  const int rc = sqlite3_key_v2(db_, "main", secret.data(), static_cast<int>(secret.size()));
  if (rc != SQLITE_OK) {
    // sqlite3_key_v2 leaves no message of its own on the connection.
    return std::unexpected(DbError{DbError::Kind::Other, rc, "the database key could not be set"});
  }
  return {};
}

DbStatus Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string.
  const std::string text(sql);
  char* msg = nullptr;
  // Stops at the first statement that fails; what earlier ones in the batch did stays unless a
  // surrounding transaction is rolled back.
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    DbError err{DbError::Kind::Sqlite, rc, msg != nullptr ? msg : sqlite3_errmsg(db_)};
    sqlite3_free(msg);
    return std::unexpected(std::move(err));
  }
  return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  if (!fits_int(sql.size())) return std::unexpected(too_long());
  sqlite3_stmt* stmt = nullptr;
  // No tail pointer is asked for, so of "SELECT 1; SELECT 2" only the first statement is compiled;
  // batches go through exec().
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error(rc));
  }
  if (stmt == nullptr) {  // only whitespace or comments
    return std::unexpected(DbError{DbError::Kind::Other, SQLITE_MISUSE, "empty statement"});
  }
  return Statement(db_, stmt);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// --- Statement ------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::note_bind(int rc) {
  // The first error wins, and its text is taken at once because the next bind in the chain would
  // replace the connection's message.
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = sqlite_error(db_, rc);
  return *this;
}

Statement& Statement::bind_null(int index) { return note_bind(sqlite3_bind_null(stmt_, index)); }

Statement& Statement::bind(int index, std::int64_t value) { return note_bind(sqlite3_bind_int64(stmt_, index, value)); }

Statement& Statement::bind(int index, double value) { return note_bind(sqlite3_bind_double(stmt_, index, value)); }

Statement& Statement::bind(int index, std::string_view text) {
  if (!fits_int(text.size())) {
    if (!bind_error_) bind_error_ = too_long();
    return *this;
  }
  return note_bind(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  if (!fits_int(bytes.size())) {
    if (!bind_error_) bind_error_ = too_long();
    return *this;
  }
  // A zero-length blob, not NULL, for an empty span.
  return note_bind(sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                                     static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}
Statement& Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bind_null(index);
}
Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

DbResult<bool> Statement::step() {
  // Keeps a statement from running with a parameter silently left NULL. The error stays through
  // reset() and comes back on each step until clear_bindings().
  if (bind_error_) return std::unexpected(*bind_error_);
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_error(db_, rc));
}

// Leaves the statement on its first row, ready for the column readers; whether more rows follow is
// not checked.
DbStatus Statement::expect_row() {
  auto row = step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(DbError::no_rows());
  return {};
}

DbStatus Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

void Statement::clear_bindings() {
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Statement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::text(int col) const { return std::string(text_view(col)); }

std::string_view Statement::text_view(int col) const {
  // The text is fetched before its length: fetching may convert the value to UTF-8, and the byte
  // count must be that of the converted text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return {};
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::vector<std::uint8_t> Statement::blob(int col) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  // SQLite returns a null pointer for a zero-length blob too, so NULL and an empty blob both give
  // an empty vector.
  if (p == nullptr) return {};
  return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt_, col));
}

std::optional<std::int64_t> Statement::optional_int64(int col) const {
  // Asked before the value is read, since int64() alone gives 0 for NULL and a stored 0 alike.
  if (is_null(col)) return std::nullopt;
  return int64(col);
}
std::optional<double> Statement::optional_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}
std::optional<std::string> Statement::optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

// --- Transaction ----------------------------------------------------------------

DbResult<Transaction> Transaction::begin(Connection& conn) {
  // Nested levels share one savepoint name; SQLite takes the most recent match, so the inner
  // transaction must end before the outer one.
  const bool nested = conn.in_transaction();
  if (auto r = conn.exec(nested ? "SAVEPOINT velmoran_tx" : "BEGIN TRANSACTION"); !r)
    return std::unexpected(std::move(r.error()));
  return Transaction(conn, nested);
}

Transaction::Transaction(Transaction&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), savepoint_(other.savepoint_) {}

Transaction::~Transaction() {
  if (conn_ != nullptr) (void)rollback();
}

DbStatus Transaction::commit() {
  // Once committed or rolled back there is nothing left to do, and a further call reports success.
  if (conn_ == nullptr) return {};
  auto r = conn_->exec(savepoint_ ? "RELEASE velmoran_tx" : "COMMIT");
  if (r) conn_ = nullptr;  // a failed COMMIT leaves the transaction open: the destructor rolls back
  return r;
}

DbStatus Transaction::rollback() {
  // Cleared first, so that the destructor does not try again even when the ROLLBACK fails.
  Connection* conn = std::exchange(conn_, nullptr);
  // Some errors (a full disk, an interrupt) have already rolled the transaction back.
  if (conn == nullptr || !conn->in_transaction()) return {};
  // ROLLBACK TO undoes the steps but leaves the savepoint open; the RELEASE removes it, and the
  // outer transaction goes on.
  return conn->exec(savepoint_ ? "ROLLBACK TO velmoran_tx; RELEASE velmoran_tx" : "ROLLBACK");
}

}  // namespace velmoran::db
