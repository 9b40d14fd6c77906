// The overdue list: sent invoices that claim more than 0 and are past their due
// date (invoice date plus the payment term, or the due date of the highest
// dunning letter), most days first. An invoice is overdue from the local day
// after its due date; the days are whole local days, so the list, the dashboard
// and the dunning rule agree all day long.
#include <cmath>
#include <limits>

#include "commands/rechnungen/rechnung_store.hpp"
#include "commands/rechnungen/rechnungen.hpp"
#include "db/query.hpp"
#include "host/clock.hpp"
#include "records/money.hpp"

namespace velmoran::commands::rechnungen {

namespace {

constexpr std::int32_t kDefaultZahlungsfrist = 14;

// Cancellation invoices (storniert_rechnung_id set) are sent invoices with
// negative amounts: nothing is owed on them, so they are never overdue.
constexpr std::string_view kUeberfaelligSql =
    "SELECT r.id, r.patient_id, p.name, r.rechnungsnummer,\n"
    "       r.rechnungsdatum,\n"
    "       CASE\n"
    "         WHEN EXISTS (SELECT 1 FROM mahnungen WHERE rechnung_id = r.id) THEN 'gemahnt'\n"
    "         ELSE 'versendet'\n"
    "       END as status,\n"
    "       r.zahlungsdatum, r.notizen, r.storniert_rechnung_id,\n"
    "       COALESCE(MAX(m.mahnstufe), 0) as letzte_mahnstufe,\n"
    "       MAX(m.mahndatum) as letztes_mahndatum,\n"
    "       COALESCE((SELECT SUM(betrag) FROM rechnungs_positionen WHERE rechnung_id = r.id), 0.0) as betrag,\n"
    "       CASE\n"
    "         WHEN NOT EXISTS (SELECT 1 FROM mahnungen WHERE rechnung_id = r.id) THEN\n"
    "           julianday(?) - julianday(date(r.rechnungsdatum, '+' || ? || ' days'))\n"
    "         ELSE\n"
    "           julianday(?) - julianday(COALESCE(\n"
    "             (SELECT faellig_bis FROM mahnungen WHERE rechnung_id = r.id ORDER BY mahnstufe DESC LIMIT 1),\n"
    "             date(r.rechnungsdatum, '+' || ? || ' days')))\n"
    "       END as tage_ueberfaellig\n"
    "FROM rechnungen r\n"
    "INNER JOIN patients p ON r.patient_id = p.id\n"
    "LEFT JOIN mahnungen m ON r.id = m.rechnung_id\n"
    "WHERE r.status = 'versendet'\n"
    "AND r.storniert_rechnung_id IS NULL\n"
    "GROUP BY r.id\n"
    "HAVING tage_ueberfaellig > 0\n"
    "ORDER BY tage_ueberfaellig DESC";

// Halves away from zero, then saturating: NaN is 0, beyond the range its limit.
std::int64_t whole_days(double days) {
  if (std::isnan(days)) return 0;
  const double r = std::round(days);
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

Result<records::UeberfaelligeRechnung> map_ueberfaellige_rechnung_row(const db::Row& row) {
  records::UeberfaelligeRechnung u;
  auto& r = u.rechnung;
  std::int64_t letzte_stufe = 0;
  double tage = 0.0;
  using db::into;
  // diagnose_text is not part of this list: it stays null.
  if (auto s = db::fields({rechnungen::read_rechnung_head(row, r), into(row.opt_int64(8), r.storniert_rechnung_id),
                           into(row.int64(9), letzte_stufe), into(row.opt_text(10), u.letztes_mahndatum),
                           into(row.real(11), u.offener_betrag), into(row.real(12), tage)});
      !s)
    return std::unexpected(s.error());
  u.naechste_mahnstufe = static_cast<std::int32_t>(std::min<std::int64_t>(letzte_stufe + 1, 3));
  u.tage_ueberfaellig = whole_days(tage);
  return u;
}

}  // namespace

Result<OverdueHead> first_ueberfaellige_rechnungen(db::Connection& conn, std::size_t limit) {
  // Without practice data, or with an unreadable term, the default term holds.
  std::int64_t frist = kDefaultZahlungsfrist;
  if (auto st = conn.prepare("SELECT COALESCE(zahlungsfrist_tage, 14) FROM praxis_stammdaten WHERE id = 1"))
    if (const auto v = db::quiet_int32(*st)) frist = *v;
  // Days are counted in whole local days.
  const std::string today = host::local_today();
  auto st = db::prepare_bound(conn, kUeberfaelligSql, today, frist, today, frist);
  if (!st) return std::unexpected(st.error());
  // Every owing row is counted; only the ones returned are read into records.
  OverdueHead out;
  for (;;) {
    auto has = db::next_row(*st);
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    auto u = map_ueberfaellige_rechnung_row(db::Row(*st));
    if (!u) return std::unexpected(u.error());
    auto cents = total_cents(conn, u->rechnung.id);
    if (!cents) return std::unexpected(cents.error());
    if (*cents <= 0) continue;  // nothing is owed (stored before such invoices were refused)
    ++out.count;
    if (out.first.size() >= limit) continue;
    u->offener_betrag = records::from_cents(*cents);
    out.first.push_back(std::move(*u));
  }
  return out;
}

Result<std::vector<records::UeberfaelligeRechnung>> get_ueberfaellige_rechnungen(db::DatabaseState& db) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::UeberfaelligeRechnung>> {
    auto all = first_ueberfaellige_rechnungen(c.conn(), std::numeric_limits<std::size_t>::max());
    if (!all) return std::unexpected(all.error());
    return std::move(all->first);
  });
}

}  // namespace velmoran::commands::rechnungen
