#pragma once
// Helpers for tests of the encrypted store: private temporary folders, encrypted
// test databases and small query shortcuts. Failures throw, which GoogleTest
// reports as a failed test.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/migrations.hpp"
#include "db/sqlite.hpp"
#include "helpers/temp_dir.hpp"

namespace velmoran::test {

// A raw SQLCipher key (x'…'): the database is encrypted as usual, but no
// passphrase derivation runs, which keeps the many test databases fast.
inline constexpr std::string_view kRawTestKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";

template <class T>
T check(db::DbResult<T> r, std::string_view what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
  return std::move(*r);
}
inline void check(db::DbStatus r, std::string_view what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}

// An encrypted test database with foreign keys enforced, as on a pooled connection.
inline db::Connection open_test_db(const std::filesystem::path& path) {
  auto conn = check(db::Connection::open(path), "open");
  check(conn.key(kRawTestKey), "key");
  check(conn.exec("PRAGMA foreign_keys = ON"), "foreign keys");
  return conn;
}

// The first k migrations of the program's own list.
inline db::MigrationList first_migrations(std::size_t k) {
  const auto& all = db::load_migrations();
  return db::MigrationList(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k));
}

inline std::int64_t query_int(db::Connection& conn, std::string_view sql) {
  auto stmt = check(conn.prepare(sql), sql);
  check(stmt.expect_row(), sql);
  return stmt.int64(0);
}

inline std::string query_text(db::Connection& conn, std::string_view sql) {
  auto stmt = check(conn.prepare(sql), sql);
  check(stmt.expect_row(), sql);
  return stmt.text(0);
}

// Every row of a query, its columns as text joined by '|' ("NULL" for NULL).
inline std::vector<std::string> query_rows(db::Connection& conn, std::string_view sql) {
  auto stmt = check(conn.prepare(sql), sql);
  std::vector<std::string> rows;
  while (check(stmt.step(), sql)) {
    std::string row;
    for (int c = 0; c < stmt.column_count(); ++c) {
      if (c > 0) row += '|';
      row += stmt.is_null(c) ? "NULL" : stmt.text(c);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Runs a shell command; returns what it printed on standard output and its exit status.
inline std::string run_command(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed: " + cmd);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace velmoran::test
