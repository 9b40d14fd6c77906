#pragma once
// The program's own SQL functions, registered on every connection it opens:
// search_fold(text), phone_fold(text), cents(amount) and line_cents(einzelbetrag, faktor).
struct sqlite3;

namespace velmoran::db {

// SQLite's result code: SQLITE_OK once all are registered.
int register_functions(sqlite3* db);

}  // namespace velmoran::db
