#include "commands/dashboard/dashboard.hpp"

#include <unordered_set>

#include "commands/rechnungen/rechnungen.hpp"
#include "commands/shared/rechnung.hpp"
#include "commands/therapien/therapien.hpp"
#include "db/query.hpp"
#include "db/remembered.hpp"
#include "host/clock.hpp"

namespace velmoran::commands::dashboard {

namespace {

// The session list's own joins and order, kept to the appointments of one day:
// the first row per appointment is the session the full list would name first.
constexpr std::string_view kTerminSitzungen =
    "SELECT s.termin_id, p.name\n"
    "FROM sitzungen s\n"
    "INNER JOIN termine t ON s.termin_id = t.id\n"
    "INNER JOIN therapien th ON s.therapie_id = th.id\n"
    "INNER JOIN patients p ON th.patient_id = p.id\n"
    "WHERE t.datum = ?\n"
    "ORDER BY t.datum DESC, t.uhrzeit DESC";

// Issued and unpaid, as the invoice list reports the status (a sent invoice with
// dunning letters reads "gemahnt"); a cancelled invoice and its cancellation
// invoice settle each other.
constexpr std::string_view kOpen = "r.status IN ('versendet', 'gemahnt') AND r.storniert_rechnung_id IS NULL";

// Running, with planned sessions, at least 80 % of them used; in the therapy
// list's order (newest start first).
constexpr std::string_view kNearLimit =
    "WHERE t.status = 'laufend' AND t.geplante_sitzungen IS NOT NULL AND t.geplante_sitzungen != 0\n"
    "AND (SELECT COUNT(*) FROM sitzungen s WHERE s.therapie_id = t.id) >= t.geplante_sitzungen * 0.8\n"
    "ORDER BY t.start_datum DESC LIMIT ?";

// The summary kept with the pool, by the day asked and the local day (the overdue
// days count to it).
struct RememberedSummary : db::Remembered<std::pair<std::string, std::string>, records::DashboardSummary> {};

Status read_summary(db::Connection& conn, const std::string& datum, records::DashboardSummary& out);

}  // namespace

Result<records::DashboardSummary> get_dashboard_summary(db::DatabaseState& db, const std::string& datum) {
  // The dashboard asks again whenever it shows: while nothing it counts was written
  // (and the day is the same), the counts over the whole store are what they were.
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::DashboardSummary> {
    return c.pool().kept<RememberedSummary>().get(c, {datum, host::local_today()},
                                                  [&](db::Connection& conn) -> Result<records::DashboardSummary> {
                                                    records::DashboardSummary out;
                                                    if (auto read = read_summary(conn, datum, out); !read)
                                                      return std::unexpected(read.error());
                                                    return out;
                                                  });
  });
}

namespace {

// Counted and cut in SQL: the cost follows the few rows shown, not the store.
Status read_summary(db::Connection& conn, const std::string& datum, records::DashboardSummary& out) {
  const auto limit = static_cast<std::int64_t>(kListLimit);
  // Along the running therapies' index, each one's patient looked up by id: the
  // lists join the patient, so a therapy without one counts as they show it. A
  // lookup by id costs a quarter of a join that seeks the index per patient.
  auto laufend =
      db::count(conn,
                "SELECT COUNT(*) FROM therapien t INDEXED BY idx_therapien_laufend\n"
                "WHERE t.status = 'laufend' AND EXISTS (SELECT 1 FROM patients p WHERE p.id = t.patient_id)");
  if (!laufend) return std::unexpected(laufend.error());
  out.laufende_therapien_count = *laufend;
  auto near = db::query_all<records::Therapie>(conn, std::string(therapien::kTherapieSelect) + std::string(kNearLimit),
                                               therapien::map_therapie, limit);
  if (!near) return std::unexpected(near.error());
  out.therapien_nahe_limit = std::move(*near);

  auto open =
      db::count(conn, "SELECT COUNT(*) FROM rechnungen r INDEXED BY idx_rechnungen_offen\nWHERE " + std::string(kOpen) +
                          " AND EXISTS (SELECT 1 FROM patients p WHERE p.id = r.patient_id)");
  if (!open) return std::unexpected(open.error());
  out.offene_rechnungen_count = *open;
  // The oldest first; on one day the invoice list's order of that day (the later
  // invoice first). The open invoices' index holds that order, so the first rows
  // end the read; without it named, SQLite sorts every open invoice.
  auto oldest = db::query_all<records::Rechnung>(
      conn,
      shared::rechnung_select("rechnungen r INDEXED BY idx_rechnungen_offen") + "\nWHERE " + std::string(kOpen) +
          "\nORDER BY r.rechnungsdatum ASC, r.id DESC LIMIT ?",
      shared::map_rechnung_row, limit);
  if (!oldest) return std::unexpected(oldest.error());
  out.aelteste_offene_rechnungen = std::move(*oldest);

  auto overdue = rechnungen::first_ueberfaellige_rechnungen(conn, kListLimit);
  if (!overdue) return std::unexpected(overdue.error());
  out.ueberfaellige_count = overdue->count;
  out.ueberfaellige = std::move(overdue->first);

  auto patients = db::count(conn, "SELECT COUNT(*) FROM patients");
  if (!patients) return std::unexpected(patients.error());
  out.patienten_count = *patients;
  auto sessions = db::query_all<records::TerminSitzung>(
      conn, kTerminSitzungen,
      [](const db::Row& row) -> Result<records::TerminSitzung> {
        records::TerminSitzung s;
        if (auto read = db::fields({db::into(row.int64(0), s.termin_id), db::into(row.text(1), s.patient_name)}); !read)
          return std::unexpected(read.error());
        return s;
      },
      datum);
  if (!sessions) return std::unexpected(sessions.error());
  std::unordered_set<std::int64_t> named;
  for (auto& s : *sessions)
    if (named.insert(s.termin_id).second) out.termin_sitzungen.push_back(std::move(s));
  return {};
}

}  // namespace

}  // namespace velmoran::commands::dashboard
