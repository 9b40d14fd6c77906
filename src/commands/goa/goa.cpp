#include "commands/goa/goa.hpp"

#include <fmt/format.h>

#include "db/billing_helpers.hpp"

namespace velmoran::commands::goa {

namespace {

constexpr std::string_view kSelect = "SELECT id, code, beschreibung, punktzahl, gueltig_ab, gueltig_bis\n";

Result<records::GoaTarif> map_tarif_row(const db::Row& row) {
  records::GoaTarif t;
  return db::RowReader(row)
      .int64(0, t.id)
      .text(1, t.code)
      .text(2, t.beschreibung)
      .int32(3, t.punktzahl)
      .text(4, t.gueltig_ab)
      .opt_text(5, t.gueltig_bis)
      .finish(std::move(t));
}

void bind_tarif(db::Statement& st, const records::NewGoaTarif& t) {
  st.bind(1, t.code).bind(2, t.beschreibung).bind(3, t.punktzahl).bind(4, t.gueltig_ab).bind(5, t.gueltig_bis);
}

}  // namespace

Result<std::vector<records::GoaTarif>> get_goa_tarife(db::DatabaseState& db) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::GoaTarif>> {
    auto st = db::prepare(c.conn(), std::string(kSelect) + "FROM goa_tarife\nORDER BY code, gueltig_ab DESC");
    if (!st) return std::unexpected(st.error());
    return db::collect<records::GoaTarif>(*st, map_tarif_row);
  });
}

Result<records::GoaTarif> get_goa_tarif_for_date(db::DatabaseState& db, const std::string& code,
                                                 const std::string& datum) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::GoaTarif> {
    auto st = db::prepare(c.conn(), std::string(kSelect) +
                                        "FROM goa_tarife\n"
                                        "WHERE code = ?1\n"
                                        "AND gueltig_ab <= ?2\n"
                                        "AND (gueltig_bis IS NULL OR gueltig_bis >= ?2)\n"
                                        "ORDER BY gueltig_ab DESC\n"
                                        "LIMIT 1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, code).bind(2, datum);
    auto none = [&](std::string_view why) {
      return std::unexpected(AppError::internal(fmt::format("Kein GOÄ-Tarif gefunden für Code {} am {}: {}", code, datum, why)));
    };
    if (auto r = st->expect_row(); !r) return none(r.error().message);
    auto tarif = map_tarif_row(db::Row(*st));
    if (!tarif) return none(tarif.error().details());
    return tarif;
  });
}

Result<std::int64_t> create_goa_tarif(db::DatabaseState& db, const records::NewGoaTarif& tarif) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto st = db::prepare(c.conn(),
                          "INSERT INTO goa_tarife (code, beschreibung, punktzahl, gueltig_ab, gueltig_bis)\n"
                          "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!st) return std::unexpected(st.error());
    bind_tarif(*st, tarif);
    if (auto r = db::run(*st); !r) return std::unexpected(r.error());
    return c.conn().last_insert_rowid();
  });
}

Status update_goa_tarif(db::DatabaseState& db, std::int64_t id, const records::NewGoaTarif& tarif) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto st = db::prepare(c.conn(),
                          "UPDATE goa_tarife\n"
                          "SET code = ?1, beschreibung = ?2, punktzahl = ?3, gueltig_ab = ?4, gueltig_bis = ?5\n"
                          "WHERE id = ?6");
    if (!st) return std::unexpected(st.error());
    bind_tarif(*st, tarif);
    st->bind(6, id);
    return db::run(*st);
  });
}

Status delete_goa_tarif(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto st = db::prepare(c.conn(), "DELETE FROM goa_tarife WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    return db::run(*st);
  });
}

Result<std::string> format_goa_code(db::DatabaseState& db, const std::string& code) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::string> {
    // The latest tariff of the code names it, valid today or not; without one the
    // code stands alone.
    auto st = c.conn().prepare(
        "SELECT beschreibung\n"
        "FROM goa_tarife\n"
        "WHERE code = ?1\n"
        "ORDER BY gueltig_ab DESC\n"
        "LIMIT 1");
    if (st) {
      st->bind(1, code);
      if (auto has = st->step(); has && *has && !st->is_null(0))
        return fmt::format("GOÄ {}: {}", code, st->text(0));
    }
    return fmt::format("GOÄ {}", code);
  });
}

}  // namespace velmoran::commands::goa
