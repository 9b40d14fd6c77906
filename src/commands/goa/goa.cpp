/*
 * Keeps the GOÄ tariffs, where one code can have several rows with different periods of validity.
 * Creating and updating both pass check_validity before a connection is taken and then share
 * write_tarif, so their SQL must number its parameters alike. Full tariffs are read with kSelect
 * and map_tarif_row, whose column orders must agree. get_goa_tarif_for_date fails when it finds no
 * tariff, while format_goa_code falls back to the bare code.
 */
#include "commands/goa/goa.hpp"

#include <fmt/format.h>

#include "commands/shared/tarif.hpp"
#include "db/query.hpp"
#include "records/calendar.hpp"

namespace velmoran::commands::goa {

namespace {

// Stops before FROM: get_goa_tarife appends its own clause, get_goa_tarif_for_date the shared
// kValidOnDate.
constexpr std::string_view kSelect = "SELECT id, code, beschreibung, punktzahl, gueltig_ab, gueltig_bis\n";

Result<records::GoaTarif> map_tarif_row(const db::Row& row) {
  using db::into;
  records::GoaTarif t;
  if (auto s = db::fields({into(row.int64(0), t.id), into(row.text(1), t.code), into(row.text(2), t.beschreibung),
                           into(db::int32(row, 3), t.punktzahl), into(row.text(4), t.gueltig_ab),
                           into(row.opt_text(5), t.gueltig_bis)});
      !s)
    return std::unexpected(s.error());
  return t;
}

// Runs `sql` with the tariff's five fields as ?1 to ?5, then `tail`.
template <class... Tail>
Status write_tarif(db::Connection& conn, std::string_view sql, const records::NewGoaTarif& t, const Tail&... tail) {
  return db::execute(conn, sql, t.code, t.beschreibung, t.punktzahl, t.gueltig_ab, t.gueltig_bis, tail...);
}

// A tariff is valid from a calendar day, up to one on or after it or open-ended.
Status check_validity(const records::NewGoaTarif& t) {
  if (!records::is_calendar_day(t.gueltig_ab))
    return std::unexpected(AppError::validation(records::not_a_day_text("Gültig ab", t.gueltig_ab)));
  if (t.gueltig_bis && !records::is_calendar_day(*t.gueltig_bis))
    return std::unexpected(AppError::validation(records::not_a_day_text("Gültig bis", *t.gueltig_bis)));
  // The days are compared as text, which agrees with calendar order only when they are written
  // year first at a fixed width. A tariff from 2024-01-01 to 2024-01-01 passes, one from
  // 2024-01-01 to 2023-12-31 is refused.
  if (t.gueltig_bis && *t.gueltig_bis < t.gueltig_ab)
    return std::unexpected(AppError::validation("Das Ende der Gültigkeit darf nicht vor ihrem Beginn liegen"));
  return {};
}

}  // namespace

Result<std::vector<records::GoaTarif>> get_goa_tarife(db::DatabaseState& db) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_all<records::GoaTarif>(
        c.conn(), std::string(kSelect) + "FROM goa_tarife\nORDER BY code, gueltig_ab DESC", map_tarif_row);
  });
}

Result<records::GoaTarif> get_goa_tarif_for_date(db::DatabaseState& db, const std::string& code,
                                                 const std::string& datum) {
  // Checked before the query, so that a bad day is reported as invalid input and not as a missing
  // tariff.
  if (!records::is_calendar_day(datum))
    return std::unexpected(AppError::validation(records::not_a_day_text("Datum", datum)));
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::GoaTarif> {
    auto st = db::prepare_bound(c.conn(), std::string(kSelect) + std::string(shared::kValidOnDate), code, datum);
    if (!st) return std::unexpected(st.error());
    // A missing row and an unreadable one both end in this message, which adds the code, the day
    // and the cause. A failure to prepare the query is passed on unchanged.
    auto none = [&](std::string_view why) {
      return std::unexpected(
          AppError::internal(fmt::format("Kein GOÄ-Tarif gefunden für Code {} am {}: {}", code, datum, why)));
    };
    if (auto r = st->expect_row(); !r) return none(r.error().message);
    auto tarif = map_tarif_row(db::Row(*st));
    if (!tarif) return none(tarif.error().details());
    return tarif;
  });
}

Result<std::int64_t> create_goa_tarif(db::DatabaseState& db, const records::NewGoaTarif& tarif) {
  if (auto r = check_validity(tarif); !r) return std::unexpected(r.error());
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    if (auto r = write_tarif(c.conn(),
                             "INSERT INTO goa_tarife (code, beschreibung, punktzahl, gueltig_ab, gueltig_bis)\n"
                             "VALUES (?1, ?2, ?3, ?4, ?5)",
                             tarif);
        !r)
      return std::unexpected(r.error());
    // SQLite keeps the last row id per connection, so it is read on the one that did the insert.
    return c.conn().last_insert_rowid();
  });
}

Status update_goa_tarif(db::DatabaseState& db, std::int64_t id, const records::NewGoaTarif& tarif) {
  if (auto r = check_validity(tarif); !r) return r;
  return db.with_connection([&](db::PooledConnection& c) {
    // The five tariff fields take ?1 to ?5, so the id arrives as ?6. An id without a row changes
    // nothing and is no error.
    return write_tarif(c.conn(),
                       "UPDATE goa_tarife\n"
                       "SET code = ?1, beschreibung = ?2, punktzahl = ?3, gueltig_ab = ?4, gueltig_bis = ?5\n"
                       "WHERE id = ?6",
                       tarif, id);
  });
}

Status delete_goa_tarif(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection(
      [&](db::PooledConnection& c) { return db::execute(c.conn(), "DELETE FROM goa_tarife WHERE id = ?1", id); });
}

Result<std::string> format_goa_code(db::DatabaseState& db, const std::string& code) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::string> {
    // The latest tariff of the code names it, valid today or not; without one, or
    // when the lookup fails, the code stands alone.
    auto st = c.conn().prepare(
        "SELECT beschreibung\n"
        "FROM goa_tarife\n"
        "WHERE code = ?1\n"
        "ORDER BY gueltig_ab DESC\n"
        "LIMIT 1");
    if (st) {
      st->bind(1, code);
      // A failed step, a missing row and a NULL description all fall through to the bare code. For
      // code "1" described as "Beratung" the result is "GOÄ 1: Beratung", otherwise "GOÄ 1".
      if (auto has = st->step(); has && *has && !st->is_null(0)) return fmt::format("GOÄ {}: {}", code, st->text(0));
    }
    return fmt::format("GOÄ {}", code);
  });
}

}  // namespace velmoran::commands::goa
