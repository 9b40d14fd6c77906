#include "commands/dashboard/dashboard.hpp"

#include <algorithm>
#include <unordered_set>

#include "commands/rechnungen/rechnungen.hpp"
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

// Issued and unpaid; a cancelled invoice and its cancellation invoice settle each other.
bool is_open(const records::Rechnung& r) {
  return (r.status == "versendet" || r.status == "gemahnt") && !r.storniert_rechnung_id;
}

bool near_limit(const records::Therapie& t) {
  if (t.status != "laufend" || !t.geplante_sitzungen || *t.geplante_sitzungen == 0) return false;
  return static_cast<double>(t.verwendete_sitzungen) >= static_cast<double>(*t.geplante_sitzungen) * 0.8;
}

template <class T>
void cut(std::vector<T>& list) {
  if (list.size() > kListLimit) list.resize(kListLimit);
}

}  // namespace

Result<records::DashboardSummary> get_dashboard_summary(db::DatabaseState& db, const std::string& datum) {
  records::DashboardSummary out;

  // The lists are read as their own commands read them, so that order and
  // filters are theirs; only the few shown entries leave the host.
  auto therapien = therapien::get_therapien(db);
  if (!therapien) return std::unexpected(therapien.error());
  for (auto& t : *therapien) {
    if (t.status == "laufend") ++out.laufende_therapien_count;
    if (out.therapien_nahe_limit.size() < kListLimit && near_limit(t)) out.therapien_nahe_limit.push_back(std::move(t));
  }

  auto rechnungen = rechnungen::get_rechnungen(db);
  if (!rechnungen) return std::unexpected(rechnungen.error());
  std::vector<records::Rechnung> open;
  for (auto& r : *rechnungen)
    if (is_open(r)) open.push_back(std::move(r));
  out.offene_rechnungen_count = static_cast<std::int64_t>(open.size());
  std::stable_sort(open.begin(), open.end(), [](const records::Rechnung& a, const records::Rechnung& b) {
    return a.rechnungsdatum < b.rechnungsdatum;
  });
  cut(open);
  out.aelteste_offene_rechnungen = std::move(open);

  auto ueberfaellige = rechnungen::get_ueberfaellige_rechnungen(db);
  if (!ueberfaellige) return std::unexpected(ueberfaellige.error());
  out.ueberfaellige_count = static_cast<std::int64_t>(ueberfaellige->size());
  cut(*ueberfaellige);
  out.ueberfaellige = std::move(*ueberfaellige);

  auto rest = db.with_connection([&](db::PooledConnection& c) -> Status {
    auto patients = db::count(c.conn(), "SELECT COUNT(*) FROM patients");
    if (!patients) return std::unexpected(patients.error());
    out.patienten_count = *patients;
    auto sessions = db::query_all<records::TerminSitzung>(
        c.conn(), kTerminSitzungen,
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
  if (!rest) return std::unexpected(rest.error());
  return out;
}

}  // namespace velmoran::commands::dashboard
