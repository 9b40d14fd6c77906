// Invoice positions, unbilled sessions and the base fee of a session. The page
// prices positions; here the values are stored as sent and two rules hold: a
// session is billed by at most one invoice that is not cancelled, and a fee
// multiplier above 2.3 needs a written reason.
#include <fmt/format.h>

#include "commands/rechnungen/rechnung_store.hpp"
#include "commands/rechnungen/rechnungen.hpp"
#include "db/billing_helpers.hpp"

namespace velmoran::commands::rechnungen {

namespace {

constexpr double kSteigerungsfaktorSchwellenwert = 2.3;
constexpr double kGoaPunktwert = 0.0582873128;

// Length of the Unicode white space character at the front of `s` (0 if none).
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  for (std::string_view sp : {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                              "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
                              "\u202F", "\u205F", "\u3000"})
    if (s.starts_with(sp)) return sp.size();
  return 0;
}

// Whether the text holds nothing but white space (ASCII or Unicode).
bool only_space(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = space_at_front(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

// The two rules, session first. `self` leaves the position being changed out.
Status check_rules(db::Connection& conn, const records::NewRechnungsPosition& p, std::optional<std::int64_t> self) {
  if (p.sitzung_id) {
    std::string sql =
        "SELECT COUNT(*) FROM rechnungs_positionen rp\n"
        "INNER JOIN rechnungen r ON rp.rechnung_id = r.id\n"
        "WHERE rp.sitzung_id = ? AND r.status != 'storniert'";
    if (self) sql += " AND rp.id != ?";
    auto st = db::prepare(conn, sql);
    if (!st) return std::unexpected(st.error());
    st->bind(1, *p.sitzung_id);
    if (self) st->bind(2, *self);
    auto n = db::one<std::int64_t>(*st, [](const db::Row& row) { return row.int64(0); });
    if (!n) return std::unexpected(n.error());
    if (*n > 0)
      return std::unexpected(AppError::business_rule(
          fmt::format("Sitzung {} ist bereits in einer aktiven Rechnung abgerechnet", *p.sitzung_id)));
  }
  if (p.steigerungsfaktor && *p.steigerungsfaktor > kSteigerungsfaktorSchwellenwert &&
      (!p.begruendung_text || only_space(*p.begruendung_text)))
    return std::unexpected(AppError::business_rule("Bei Steigerungsfaktor > 2,3 ist eine Begründung erforderlich"));
  return {};
}

void bind_position(db::Statement& st, const records::NewRechnungsPosition& p) {
  st.bind(1, p.rechnung_id).bind(2, p.sitzung_id).bind(3, p.beschreibung).bind(4, p.einzelbetrag);
  st.bind(5, p.steigerungsfaktor).bind(6, p.betrag).bind(7, p.begruendung_text).bind(8, p.begruendung_id);
}

Result<records::RechnungsPosition> map_position_row(const db::Row& row) {
  records::RechnungsPosition p;
  return db::RowReader(row)
      .int64(0, p.id)
      .int64(1, p.rechnung_id)
      .opt_int64(2, p.sitzung_id)
      .text(3, p.beschreibung)
      .opt_real(4, p.einzelbetrag)
      .opt_real(5, p.steigerungsfaktor)
      .real(6, p.betrag)
      .opt_text(7, p.begruendung_text)
      .opt_int64(8, p.begruendung_id)
      .finish(std::move(p));
}

Result<records::Sitzung> map_unbilled_row(const db::Row& row) {
  records::Sitzung s;
  return db::RowReader(row)
      .int64(0, s.id)
      .int64(1, s.termin_id)
      .int64(2, s.therapie_id)
      .int64(3, s.patient_id)
      .text(4, s.patient_name)
      .text(5, s.datum)
      .text(6, s.uhrzeit)
      .text(7, s.goa_code)
      .opt_text(8, s.dokumentation)
      .finish(std::move(s));  // ist_abgerechnet stays false: these are the unbilled ones
}

}  // namespace

Result<std::vector<records::RechnungsPosition>> get_rechnungs_positionen(db::DatabaseState& db,
                                                                         std::int64_t rechnung_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::RechnungsPosition>> {
    auto st = db::prepare(c.conn(),
                          "SELECT id, rechnung_id, sitzung_id, beschreibung, einzelbetrag, steigerungsfaktor, betrag,\n"
                          "begruendung_text, begruendung_id\n"
                          "FROM rechnungs_positionen\n"
                          "WHERE rechnung_id = ?\n"
                          "ORDER BY id");
    if (!st) return std::unexpected(st.error());
    st->bind(1, rechnung_id);
    return db::collect<records::RechnungsPosition>(*st, map_position_row);
  });
}

Result<std::int64_t> create_rechnungs_position(db::DatabaseState& db, const records::NewRechnungsPosition& position) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    if (auto r = check_rules(conn, position, std::nullopt); !r) return std::unexpected(r.error());
    auto st = db::prepare(conn,
                          "INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, einzelbetrag, "
                          "steigerungsfaktor, betrag, begruendung_text, begruendung_id)\n"
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!st) return std::unexpected(st.error());
    bind_position(*st, position);
    if (auto r = db::run(*st); !r) return std::unexpected(r.error());
    return conn.last_insert_rowid();
  });
}

Status update_rechnungs_position(db::DatabaseState& db, std::int64_t id, const records::NewRechnungsPosition& position) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    if (auto r = check_rules(conn, position, id); !r) return r;
    auto st = db::prepare(conn,
                          "UPDATE rechnungs_positionen SET rechnung_id = ?, sitzung_id = ?, beschreibung = ?, "
                          "einzelbetrag = ?, steigerungsfaktor = ?, betrag = ?, begruendung_text = ?, "
                          "begruendung_id = ?\n"
                          "WHERE id = ?");
    if (!st) return std::unexpected(st.error());
    bind_position(*st, position);
    st->bind(9, id);
    return db::run(*st);
  });
}

Status delete_rechnungs_position(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto st = db::prepare(conn, "DELETE FROM rechnungs_positionen WHERE id = ?");
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    if (auto r = db::run(*st); !r) return r;
    return db::commit(*tx);
  });
}

Result<std::vector<records::Sitzung>> get_unbilled_sitzungen(db::DatabaseState& db,
                                                             std::optional<std::int64_t> patient_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::Sitzung>> {
    std::string sql =
        "SELECT s.id, s.termin_id, s.therapie_id, th.patient_id, p.name,\n"
        "t.datum, t.uhrzeit, s.goa_code, s.dokumentation,\n"
        "0 as ist_abgerechnet\n"
        "FROM sitzungen s\n"
        "INNER JOIN termine t ON s.termin_id = t.id\n"
        "INNER JOIN therapien th ON s.therapie_id = th.id\n"
        "INNER JOIN patients p ON th.patient_id = p.id\n"
        "WHERE s.id NOT IN (\n"
        "SELECT rp.sitzung_id\n"
        "FROM rechnungs_positionen rp\n"
        "INNER JOIN rechnungen r ON rp.rechnung_id = r.id\n"
        "WHERE rp.sitzung_id IS NOT NULL\n"
        "AND r.status != 'storniert'\n"
        ")\n";
    if (patient_id) sql += "AND th.patient_id = ?\n";
    sql +=
        "AND datetime(t.datum || ' ' || t.uhrzeit) <= datetime('now', 'localtime')\n"
        "ORDER BY t.datum DESC, t.uhrzeit DESC";
    auto st = db::prepare(c.conn(), sql);
    if (!st) return std::unexpected(st.error());
    if (patient_id) st->bind(1, *patient_id);
    return db::collect<records::Sitzung>(*st, map_unbilled_row);
  });
}

Result<double> calculate_sitzung_betrag(db::DatabaseState& db, std::int64_t sitzung_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<double> {
    auto& conn = c.conn();
    // Every failure of the two lookups is reported as the missing session or the
    // missing tariff, with the database's own text.
    std::string code, datum;
    {
      auto missing = [&](std::string_view why) {
        return std::unexpected(AppError::internal(fmt::format("Sitzung {} nicht gefunden: {}", sitzung_id, why)));
      };
      auto st = conn.prepare(
          "SELECT s.goa_code, t.datum\n"
          "FROM sitzungen s\n"
          "INNER JOIN termine t ON s.termin_id = t.id\n"
          "WHERE s.id = ?");
      if (!st) return missing(st.error().message);
      st->bind(1, sitzung_id);
      if (auto r = st->expect_row(); !r) return missing(r.error().message);
      auto row = db::RowReader(*st).text(0, code).text(1, datum).finish(0);
      if (!row) return missing(row.error().details());
    }
    auto no_tariff = [&](std::string_view why) {
      return std::unexpected(
          AppError::internal(fmt::format("Kein GOÄ-Tarif gefunden für Code '{}' am {}: {}", code, datum, why)));
    };
    auto st = conn.prepare(
        "SELECT punktzahl\n"
        "FROM goa_tarife\n"
        "WHERE code = ?1\n"
        "AND gueltig_ab <= ?2\n"
        "AND (gueltig_bis IS NULL OR gueltig_bis >= ?2)\n"
        "ORDER BY gueltig_ab DESC\n"
        "LIMIT 1");
    if (!st) return no_tariff(st.error().message);
    st->bind(1, code).bind(2, datum);
    if (auto r = st->expect_row(); !r) return no_tariff(r.error().message);
    auto punkte = db::int32(db::Row(*st), 0);
    if (!punkte) return no_tariff(punkte.error().details());
    return static_cast<double>(*punkte) * kGoaPunktwert;
  });
}

}  // namespace velmoran::commands::rechnungen
