#pragma once
// Row reading for the billing bodies: a reader that fills a record field by field
// and keeps the first failure, so a mapper reads as a list of columns, and the
// 32-bit reads their fields need (a value outside the range fails like any other
// unconvertible column: Sql through from_sql_error).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "db/rows.hpp"

namespace velmoran::db {

// INTEGER within the 32-bit range.
Result<std::int32_t> int32(const Row& row, int col);

class RowReader {
 public:
  explicit RowReader(const Statement& st) : row_(st) {}
  explicit RowReader(const Row& row) : row_(row) {}

  RowReader& text(int col, std::string& out) { return take(row_.text(col), out); }
  RowReader& opt_text(int col, std::optional<std::string>& out) { return take(row_.opt_text(col), out); }
  RowReader& int64(int col, std::int64_t& out) { return take(row_.int64(col), out); }
  RowReader& opt_int64(int col, std::optional<std::int64_t>& out) { return take(row_.opt_int64(col), out); }
  RowReader& int32(int col, std::int32_t& out) { return take(db::int32(row_, col), out); }
  RowReader& real(int col, double& out) { return take(row_.real(col), out); }
  RowReader& opt_real(int col, std::optional<double>& out) { return take(row_.opt_real(col), out); }

  // The record when every read succeeded, else the first failure.
  template <class T>
  Result<T> finish(T&& value) {
    if (error_) return std::unexpected(std::move(*error_));
    return std::forward<T>(value);
  }

 private:
  template <class T>
  RowReader& take(Result<T>&& r, T& out) {
    if (error_) return *this;
    if (r) out = std::move(*r);
    else error_ = std::move(r.error());
    return *this;
  }

  Row row_;
  std::optional<AppError> error_;
};

}  // namespace velmoran::db

namespace velmoran::db {

// A statement run to its end, its failure converted.
Status run(Statement& st);
// "BEGIN TRANSACTION" and "COMMIT" with their failures converted; the
// transaction rolls back when it goes out of scope uncommitted.
Result<Transaction> begin(Connection& conn);
Status commit(Transaction& tx);

// The 32-bit INTEGER at `col` without any conversion error or log line: nullopt
// for NULL, any other storage type or a value out of range. For reads whose
// failure is dropped in favour of a default.
std::optional<std::int32_t> quiet_int32(const Statement& st, int col);

}  // namespace velmoran::db
