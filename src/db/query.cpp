/*
 * Reads SQLite columns with their storage type checked first, so that a mismatch becomes an
 * AppError instead of SQLite's silent conversion. The optional readers do the type check and the
 * strict number readers build on them, turning NULL into an error; the 32-bit readers add a range
 * check on top. The quiet readers at the end stand apart: they answer nullopt where the others
 * would report an error.
 */
#include "db/query.hpp"

#include <sqlite3.h>

#include <limits>

namespace velmoran::db {

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// Gives for example "Invalid column type Text at index: 2, name: id". SQLite may return a null
// column name, which must not reach the string concatenation, hence the "?".
AppError bad_type(const Statement& st, int col, int type) {
  const char* name = sqlite3_column_name(st.raw(), col);
  return from_sql_error(DbError{DbError::Kind::Other, 0,
                                std::string("Invalid column type ") + type_name(type) +
                                    " at index: " + std::to_string(col) + ", name: " + (name ? name : "?")});
}

// Ask for the type before fetching the value: SQLite leaves it undefined once a fetch has
// converted the column.
int type_of(const Statement& st, int col) { return sqlite3_column_type(st.raw(), col); }

}  // namespace

// Texts are read straight into the result: a list of thousands of rows reads
// each of its texts once, without moving it through an optional.
Result<std::optional<std::string_view>> Row::opt_text_view(int col) const {
  const int t = type_of(st_, col);
  if (t == SQLITE_NULL) return std::optional<std::string_view>();
  // INTEGER and REAL fall through to the text read below; a BLOB is refused.
  if (t == SQLITE_BLOB) return std::unexpected(bad_type(st_, col, t));
  return Result<std::optional<std::string_view>>(std::in_place, st_.text_view(col));
}

Result<std::string_view> Row::text_view(int col) const {
  const int t = type_of(st_, col);
  if (t == SQLITE_NULL || t == SQLITE_BLOB) return std::unexpected(bad_type(st_, col, t));
  return st_.text_view(col);
}

// Copies the text, so the result stays valid after the statement steps on, unlike the view it is
// made from.
Result<std::optional<std::string>> Row::opt_text(int col) const {
  auto v = opt_text_view(col);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::string>();
  return std::optional<std::string>(std::in_place, **v);
}

Result<std::string> Row::text(int col) const {
  auto v = text_view(col);
  if (!v) return std::unexpected(v.error());
  return std::string(*v);
}

Result<std::optional<std::int64_t>> Row::opt_int64(int col) const {
  const int t = type_of(st_, col);
  if (t == SQLITE_NULL) return std::optional<std::int64_t>();
  if (t != SQLITE_INTEGER) return std::unexpected(bad_type(st_, col, t));
  return std::optional<std::int64_t>(st_.int64(col));
}

Result<std::int64_t> Row::int64(int col) const {
  auto v = opt_int64(col);
  if (!v) return std::unexpected(v.error());
  // opt_int64 has accepted the column, so an empty result can only mean NULL, and that type is
  // named without asking again.
  if (!*v) return std::unexpected(bad_type(st_, col, SQLITE_NULL));
  return **v;
}

Result<std::optional<double>> Row::opt_real(int col) const {
  const int t = type_of(st_, col);
  if (t == SQLITE_NULL) return std::optional<double>();
  // INTEGER is accepted too, because SQLite may hold a whole number such as 3 as an integer where
  // a real is expected.
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return std::unexpected(bad_type(st_, col, t));
  return std::optional<double>(st_.real(col));
}

Result<double> Row::real(int col) const {
  auto v = opt_real(col);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(bad_type(st_, col, SQLITE_NULL));
  return **v;
}

// Goes through the strict integer read, so NULL is an error and not false; 2 reads as true.
Result<bool> Row::boolean(int col) const {
  auto v = int64(col);
  if (!v) return std::unexpected(v.error());
  return *v != 0;
}

Result<std::optional<std::int32_t>> opt_int32(const Row& row, int col) {
  auto v = row.opt_int64(col);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::int32_t>();
  // The check comes before the cast, which would otherwise change the value: 2147483647 passes,
  // 2147483648 is an error.
  if (**v < std::numeric_limits<std::int32_t>::min() || **v > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(from_sql_error(DbError{
        DbError::Kind::Other, 0, "Integer " + std::to_string(**v) + " out of range at index: " + std::to_string(col)}));
  return std::optional<std::int32_t>(static_cast<std::int32_t>(**v));
}

Result<std::int32_t> int32(const Row& row, int col) {
  auto v = opt_int32(row, col);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(row.int64(col).error());  // NULL: the strict reader's own error
  return **v;
}

// The reads have already run when this is called, so members whose own read succeeded are set even
// if another one failed. An empty list succeeds.
Status fields(std::initializer_list<Status> reads) {
  for (const auto& r : reads)
    if (!r) return r;
  return {};
}

Result<bool> next_row(Statement& st) {
  auto has = st.step();
  if (!has) return std::unexpected(from_sql_error(has.error()));
  return *has;
}

std::optional<std::int64_t> quiet_int64(Statement& st) {
  auto has = st.step();
  const bool integer = has && *has && sqlite3_column_type(st.raw(), 0) == SQLITE_INTEGER;
  // The value is copied out before the reset, which ends the row it comes from.
  const std::int64_t v = integer ? st.int64(0) : 0;
  st.reset();  // no read lock left behind
  if (!integer) return std::nullopt;
  return v;
}

// Out of range counts as no value: 3000000000 gives nullopt, not a truncated number.
std::optional<std::int32_t> quiet_int32(Statement& st) {
  const auto v = quiet_int64(st);
  if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

}  // namespace velmoran::db
