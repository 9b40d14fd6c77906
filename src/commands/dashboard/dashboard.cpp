#include "commands/dashboard/dashboard.hpp"

#include <unordered_set>

#include "commands/rechnungen/rechnungen.hpp"
#include "commands/shared/rechnung.hpp"
#include "commands/therapien/therapien.hpp"
#include "db/query.hpp"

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

}  // namespace

Result<records::DashboardSummary> get_dashboard_summary(db::DatabaseState& db, const std::string& datum) {
  records::DashboardSummary out;
  // Counted and cut in SQL: the cost follows the few rows shown, not the store.
  auto summary = db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    const auto limit = static_cast<std::int64_t>(kListLimit);
    // Along the patients' names into the running therapies' index: both indexes
    // hold all the count needs, so no table row is read.
    auto laufend = db::count(conn,
                             "SELECT COUNT(*) FROM patients p CROSS JOIN therapien t ON t.patient_id = p.id\n"
                             "WHERE t.status = 'laufend'");
    if (!laufend) return std::unexpected(laufend.error());
    out.laufende_therapien_count = *laufend;
    auto near = db::query_all<records::Therapie>(
        conn, std::string(therapien::kTherapieSelect) + std::string(kNearLimit), therapien::map_therapie, limit);
    if (!near) return std::unexpected(near.error());
    out.therapien_nahe_limit = std::move(*near);

    auto open =
        db::count(conn, "SELECT COUNT(*) FROM rechnungen r INNER JOIN patients p ON r.patient_id = p.id\nWHERE " +
                            std::string(kOpen));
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
          if (auto read = db::fields({db::into(row.int64(0), s.termin_id), db::into(row.text(1), s.patient_name)});
              !read)
            return std::unexpected(read.error());
          return s;
        },
        datum);
    if (!sessions) return std::unexpected(sessions.error());
    std::unordered_set<std::int64_t> named;
    for (auto& s : *sessions)
      if (named.insert(s.termin_id).second) out.termin_sitzungen.push_back(std::move(s));
    return {};
  });
  if (!summary) return std::unexpected(summary.error());
  return out;
}

}  // namespace velmoran::commands::dashboard
