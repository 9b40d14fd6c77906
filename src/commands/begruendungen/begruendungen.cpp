/*
 * Reads and writes the begruendungen table, with one SQL statement per command run inside
 * with_connection. Update and delete share a helper that turns a statement touching no row into a
 * not-found error, while list and insert call the query helpers directly. Database errors go back
 * to the caller as the result.
 */
#include "commands/begruendungen/begruendungen.hpp"

#include "db/query.hpp"

namespace velmoran::commands::begruendungen {

namespace {

// Runs `sql` with `args`; no row changed means no such reason.
template <class... A>
Status change(db::DatabaseState& db, std::int64_t id, std::string_view sql, const A&... args) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    if (auto r = db::execute(c.conn(), sql, args...); !r) return r;
    // changes() must be read on the same connection, before another write there replaces the
    // count. SQLite counts matched rows, so saving an unchanged text still succeeds.
    if (c.conn().changes() == 0) return std::unexpected(AppError::not_found("Begründung", id));
    return {};
  });
}

}  // namespace

Result<std::vector<records::Begruendung>> get_begruendungen(db::DatabaseState& db) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_all<records::Begruendung>(
        c.conn(), "SELECT id, text\nFROM begruendungen\nORDER BY text ASC",
        [](const db::Row& row) -> Result<records::Begruendung> {
          records::Begruendung b;
          if (auto s = db::fields({db::into(row.int64(0), b.id), db::into(row.text(1), b.text)}); !s)
            return std::unexpected(s.error());
          return b;
        });
  });
}

Result<std::int64_t> create_begruendung(db::DatabaseState& db, const records::NewBegruendung& begruendung) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    if (auto r = db::execute(c.conn(), "INSERT INTO begruendungen (text) VALUES (?1)", begruendung.text); !r)
      return std::unexpected(r.error());
    // The rowid is kept per connection, so it has to come from the one that did the insert.
    return c.conn().last_insert_rowid();
  });
}

Status update_begruendung(db::DatabaseState& db, std::int64_t id, const records::NewBegruendung& begruendung) {
  // The trailing arguments bind by position, text to ?1 and id to ?2; the earlier id only goes
  // into the not-found error.
  return change(db, id, "UPDATE begruendungen SET text = ?1 WHERE id = ?2", begruendung.text, id);
}

Status delete_begruendung(db::DatabaseState& db, std::int64_t id) {
  return change(db, id, "DELETE FROM begruendungen WHERE id = ?1", id);
}

}  // namespace velmoran::commands::begruendungen
