// The overdue list: sent invoices that claim more than 0 and are past their due
// date (invoice date plus the payment term, or the due date of the highest
// dunning letter), most days first. An invoice is overdue from the local day
// after its due date; the days are whole local days, so the list, the dashboard
// and the dunning rule agree all day long.
#include <algorithm>
#include <cmath>
#include <cstdint>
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
// negative amounts: nothing is owed on them, so they are never overdue. The due
// day is the one of the highest dunning letter, else the invoice date plus the
// term; an invoice whose lines sum to no whole cent above 0 owes nothing (stored
// before such invoices were refused). ?1 is today, ?2 the term in days.
constexpr std::string_view kOwing =
    "WITH faellig AS (\n"
    "  SELECT r.id,\n"
    "    julianday(?1) - julianday(COALESCE(\n"
    "      (SELECT faellig_bis FROM mahnungen WHERE rechnung_id = r.id ORDER BY mahnstufe DESC LIMIT 1),\n"
    "      date(r.rechnungsdatum, '+' || ?2 || ' days'))) AS tage,\n"
    "    (SELECT SUM(cents(betrag)) FROM rechnungs_positionen WHERE rechnung_id = r.id) AS cents\n"
    "  FROM rechnungen r\n"
    "  INNER JOIN patients p ON r.patient_id = p.id\n"
    "  WHERE r.status = 'versendet' AND r.storniert_rechnung_id IS NULL\n"
    "),\n"
    "owing AS (SELECT id, tage, cents FROM faellig WHERE tage > 0 AND cents > 0)\n";

// The first ?3 of them (all for -1), most days first, on one day by id, each with
// the number of all of them: every invoice is looked at once, and only the rows
// returned are read in full.
constexpr std::string_view kFirstOwing =
    "SELECT r.id, r.patient_id, p.name, r.rechnungsnummer,\n"
    "       r.rechnungsdatum,\n"
    "       CASE\n"
    "         WHEN EXISTS (SELECT 1 FROM mahnungen WHERE rechnung_id = r.id) THEN 'gemahnt'\n"
    "         ELSE 'versendet'\n"
    "       END as status,\n"
    "       r.zahlungsdatum, r.notizen, r.storniert_rechnung_id,\n"
    "       COALESCE((SELECT MAX(mahnstufe) FROM mahnungen WHERE rechnung_id = r.id), 0) as letzte_mahnstufe,\n"
    "       (SELECT MAX(mahndatum) FROM mahnungen WHERE rechnung_id = r.id) as letztes_mahndatum,\n"
    "       o.cents, o.tage, o.anzahl\n"
    "FROM (SELECT id, tage, cents, COUNT(*) OVER () AS anzahl FROM owing ORDER BY tage DESC, id LIMIT ?3) o\n"
    "INNER JOIN rechnungen r ON r.id = o.id\n"
    "INNER JOIN patients p ON r.patient_id = p.id\n"
    "ORDER BY o.tage DESC, o.id";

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
  std::int64_t cents = 0;
  double tage = 0.0;
  using db::into;
  // diagnose_text is not part of this list: it stays null.
  if (auto s = db::fields({rechnungen::read_rechnung_head(row, r), into(row.opt_int64(8), r.storniert_rechnung_id),
                           into(row.int64(9), letzte_stufe), into(row.opt_text(10), u.letztes_mahndatum),
                           into(row.int64(11), cents), into(row.real(12), tage)});
      !s)
    return std::unexpected(s.error());
  u.offener_betrag = records::from_cents(cents);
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
  OverdueHead out;
  if (limit == 0) {
    auto count = db::count(conn, std::string(kOwing) + "SELECT COUNT(*) FROM owing", today, frist);
    if (!count) return std::unexpected(count.error());
    out.count = *count;
    return out;
  }
  // SQLite reads a negative limit as none.
  const std::int64_t rows = limit >= static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
                                ? std::int64_t{-1}
                                : static_cast<std::int64_t>(limit);
  auto st = db::prepare_bound(conn, std::string(kOwing) + std::string(kFirstOwing), today, frist, rows);
  if (!st) return std::unexpected(st.error());
  for (;;) {
    auto has = db::next_row(*st);
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    const db::Row row(*st);
    auto u = map_ueberfaellige_rechnung_row(row);
    if (!u) return std::unexpected(u.error());
    auto anzahl = row.int64(13);
    if (!anzahl) return std::unexpected(anzahl.error());
    out.count = *anzahl;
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
