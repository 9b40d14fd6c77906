#include "commands/begruendungen/begruendungen.hpp"

#include "db/billing_helpers.hpp"

namespace velmoran::commands::begruendungen {

namespace {

// Runs `sql` with `bind` applied; no row changed means no such reason.
template <class Bind>
Status change(db::DatabaseState& db, std::int64_t id, std::string_view sql, Bind&& bind) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto st = db::prepare(c.conn(), sql);
    if (!st) return std::unexpected(st.error());
    bind(*st);
    if (auto r = db::run(*st); !r) return r;
    if (c.conn().changes() == 0) return std::unexpected(AppError::not_found("Begründung", id));
    return {};
  });
}

}  // namespace

Result<std::vector<records::Begruendung>> get_begruendungen(db::DatabaseState& db) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::Begruendung>> {
    auto st = db::prepare(c.conn(), "SELECT id, text\nFROM begruendungen\nORDER BY text ASC");
    if (!st) return std::unexpected(st.error());
    return db::collect<records::Begruendung>(*st, [](const db::Row& row) -> Result<records::Begruendung> {
      records::Begruendung b;
      return db::RowReader(row).int64(0, b.id).text(1, b.text).finish(std::move(b));
    });
  });
}

Result<std::int64_t> create_begruendung(db::DatabaseState& db, const records::NewBegruendung& begruendung) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto st = db::prepare(c.conn(), "INSERT INTO begruendungen (text) VALUES (?1)");
    if (!st) return std::unexpected(st.error());
    st->bind(1, begruendung.text);
    if (auto r = db::run(*st); !r) return std::unexpected(r.error());
    return c.conn().last_insert_rowid();
  });
}

Status update_begruendung(db::DatabaseState& db, std::int64_t id, const records::NewBegruendung& begruendung) {
  return change(db, id, "UPDATE begruendungen SET text = ?1 WHERE id = ?2",
                [&](db::Statement& st) { st.bind(1, begruendung.text).bind(2, id); });
}

Status delete_begruendung(db::DatabaseState& db, std::int64_t id) {
  return change(db, id, "DELETE FROM begruendungen WHERE id = ?1", [&](db::Statement& st) { st.bind(1, id); });
}

}  // namespace velmoran::commands::begruendungen
