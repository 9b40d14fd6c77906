#include "db/sql_functions.hpp"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "records/money.hpp"
#include "text/fold.hpp"

namespace velmoran::db {

namespace {

// search_fold(text) and phone_fold(text): the text folded for searching and
// ordering (text/fold.hpp); NULL stays NULL.
template <std::string (*Fold)(std::string_view)>
void fold_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int size = sqlite3_value_bytes(argv[0]);
  if (bytes == nullptr) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string folded = Fold(std::string_view(bytes, static_cast<std::size_t>(size)));
  // A result longer than SQLite takes becomes its "too big" error.
  sqlite3_result_text64(ctx, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// cents(amount): the amount in whole cents as records::to_cents rounds it, 0 where
// it refuses the value; an amount that is no number is an error, as when it is read.
void cents_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int type = sqlite3_value_type(argv[0]);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    sqlite3_result_error(ctx, "cents() takes a number", -1);
    return;
  }
  sqlite3_result_int64(ctx, records::to_cents(sqlite3_value_double(argv[0])).value_or(0));
}

// line_cents(einzelbetrag, faktor): a line's amount in whole cents as
// records::line_amount_cents prices it; NULL where either is NULL or it refuses them.
void line_cents_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int i = 0; i < 2; ++i) {
    const int type = sqlite3_value_type(argv[i]);
    if (type == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
      sqlite3_result_error(ctx, "line_cents() takes numbers", -1);
      return;
    }
  }
  const auto cents = records::line_amount_cents(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1]));
  if (cents)
    sqlite3_result_int64(ctx, *cents);
  else
    sqlite3_result_null(ctx);
}

}  // namespace

int register_functions(sqlite3* db) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  // The migrations that fold the stored patients and the session list's search call the
  // folds; the schema never does, so a standard SQLCipher build checks and writes the store.
  int rc = sqlite3_create_function_v2(db, "search_fold", 1, kFlags, nullptr, fold_sql<text::search_fold>, nullptr,
                                      nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "phone_fold", 1, kFlags, nullptr, fold_sql<text::phone_fold>, nullptr, nullptr,
                                    nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "cents", 1, kFlags, nullptr, cents_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  // The factors' migration prices the lines of drafts again.
  return sqlite3_create_function_v2(db, "line_cents", 2, kFlags, nullptr, line_cents_sql, nullptr, nullptr, nullptr);
}

}  // namespace velmoran::db
