#include "commands/rechnungen/rechnungen.hpp"

#include <ctime>

#include <fmt/format.h>

#include "commands/rechnungen/rechnung_store.hpp"
#include "db/audit.hpp"
#include "db/billing_helpers.hpp"
#include "host/logging.hpp"

namespace velmoran::commands::rechnungen {

// --- shared pieces --------------------------------------------------------------------

Result<records::Rechnung> map_rechnung_row(const db::Row& row) {
  records::Rechnung r;
  return db::RowReader(row)
      .int64(0, r.id)
      .int64(1, r.patient_id)
      .text(2, r.patient_name)
      .text(3, r.rechnungsnummer)
      .text(4, r.rechnungsdatum)
      .text(5, r.status)
      .opt_text(6, r.zahlungsdatum)
      .opt_text(7, r.notizen)
      .opt_text(8, r.diagnose_text)
      .opt_int64(9, r.storniert_rechnung_id)
      .finish(std::move(r));
}

Result<RechnungStatus> get_rechnung_status(db::Connection& conn, std::int64_t id) {
  // Whatever keeps the status from being read means this invoice is not there.
  auto st = conn.prepare("SELECT status FROM rechnungen WHERE id = ?");
  if (!st) return std::unexpected(AppError::not_found("Rechnung", id));
  st->bind(1, id);
  if (!st->expect_row()) return std::unexpected(AppError::not_found("Rechnung", id));
  auto text = db::Row(*st).text(0);
  if (!text) return std::unexpected(AppError::not_found("Rechnung", id));
  auto status = parse_rechnung_status(*text);
  if (!status) return std::unexpected(AppError::internal(std::move(status.error())));
  return *status;
}

namespace {

int local_year() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

}  // namespace

Result<std::string> next_rechnungsnummer(db::Connection& conn) {
  const int year = local_year();
  // A missing or unreadable counter starts the year at 1; the UNIQUE number
  // column catches a counter that fell behind.
  std::int64_t n = 1;
  if (auto st = conn.prepare("SELECT naechste_nummer FROM rechnungsnummer_counter WHERE jahr = ?")) {
    st->bind(1, year);
    if (auto has = st->step(); has && *has) {
      if (const auto v = db::quiet_int32(*st, 0)) n = *v;
    }
  }
  auto up = db::prepare(conn,
                        "INSERT INTO rechnungsnummer_counter (jahr, naechste_nummer)\n"
                        "VALUES (?, ?)\n"
                        "ON CONFLICT(jahr) DO UPDATE SET naechste_nummer = excluded.naechste_nummer");
  if (!up) return std::unexpected(up.error());
  up->bind(1, year).bind(2, n + 1);
  if (auto r = db::run(*up); !r) return std::unexpected(r.error());
  return fmt::format("{}-{:04}", year, n);
}

// --- reads ------------------------------------------------------------------------------

namespace {

template <class Bind>
Result<std::vector<records::Rechnung>> list(db::DatabaseState& state, std::string_view tail, Bind&& bind) {
  return state.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::Rechnung>> {
    auto st = db::prepare(c.conn(), std::string(kRechnungSelect) + std::string(tail));
    if (!st) return std::unexpected(st.error());
    bind(*st);
    return db::collect<records::Rechnung>(*st, map_rechnung_row);
  });
}

}  // namespace

Result<std::vector<records::Rechnung>> get_rechnungen(db::DatabaseState& db) {
  return list(db, " ORDER BY r.rechnungsdatum DESC", [](db::Statement&) {});
}

Result<records::Rechnung> get_rechnung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::Rechnung> {
    auto st = db::prepare(c.conn(), std::string(kRechnungSelect) + " WHERE r.id = ?");
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    return db::one<records::Rechnung>(*st, map_rechnung_row);
  });
}

Result<std::vector<records::Rechnung>> get_rechnungen_by_patient(db::DatabaseState& db, std::int64_t patient_id) {
  return list(db, " WHERE r.patient_id = ? ORDER BY r.rechnungsdatum DESC",
              [&](db::Statement& st) { st.bind(1, patient_id); });
}

Result<double> calculate_rechnung_total(db::DatabaseState& db, std::int64_t rechnung_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<double> {
    auto st = db::prepare(c.conn(), "SELECT COALESCE(SUM(betrag), 0.0) FROM rechnungs_positionen WHERE rechnung_id = ?");
    if (!st) return std::unexpected(st.error());
    st->bind(1, rechnung_id);
    return db::one<double>(*st, [](const db::Row& row) { return row.real(0); });
  });
}

// --- writes -----------------------------------------------------------------------------

Result<std::int64_t> create_rechnung(db::DatabaseState& db, const records::NewRechnung& rechnung) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    // The row exists under "TEMP" only until its draft number is set: both in one
    // transaction, so a failed renumbering leaves no "TEMP" row that would block
    // every later creation on the UNIQUE number.
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto ins = db::prepare(conn,
                           "INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status, notizen, "
                           "diagnose_text)\n"
                           "VALUES (?, 'TEMP', ?, 'entwurf', ?, ?)");
    if (!ins) return std::unexpected(ins.error());
    ins->bind(1, rechnung.patient_id).bind(2, rechnung.rechnungsdatum).bind(3, rechnung.notizen);
    ins->bind(4, rechnung.diagnose_text);
    if (auto r = db::run(*ins); !r) return std::unexpected(r.error());
    const std::int64_t id = conn.last_insert_rowid();
    const std::string nummer = "ENTWURF-" + std::to_string(id);
    auto upd = db::prepare(conn, "UPDATE rechnungen SET rechnungsnummer = ? WHERE id = ?");
    if (!upd) return std::unexpected(upd.error());
    upd->bind(1, nummer).bind(2, id);
    if (auto r = db::run(*upd); !r) return std::unexpected(r.error());
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());

    db::drop_audit_failure(db::audit_create(c.pool(), "rechnungen", id));
    log::infof(kLogTarget, "Draft invoice created: id={}, number={}, patient_id={}", id, nummer, rechnung.patient_id);
    return id;
  });
}

Status update_rechnung(db::DatabaseState& db, std::int64_t id, const records::UpdateRechnung& rechnung) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    auto status = get_rechnung_status(conn, id);
    if (!status) return std::unexpected(status.error());
    Result<db::Statement> st = std::unexpected(AppError::internal("unset"));
    if (*status == RechnungStatus::Entwurf) {
      st = db::prepare(conn,
                       "UPDATE rechnungen SET\n"
                       "rechnungsdatum = COALESCE(?, rechnungsdatum),\n"
                       "notizen = ?,\n"
                       "diagnose_text = ?\n"
                       "WHERE id = ?");
      if (!st) return std::unexpected(st.error());
      st->bind(1, rechnung.rechnungsdatum).bind(2, rechnung.notizen).bind(3, rechnung.diagnose_text).bind(4, id);
    } else {
      // Once sent, only the notes may change.
      if (rechnung.rechnungsdatum)
        return std::unexpected(
            AppError::business_rule("Rechnungsdatum kann nach dem Versenden nicht mehr geändert werden"));
      if (rechnung.diagnose_text)
        return std::unexpected(AppError::business_rule("Diagnose kann nach dem Versenden nicht mehr geändert werden"));
      st = db::prepare(conn, "UPDATE rechnungen SET notizen = ? WHERE id = ?");
      if (!st) return std::unexpected(st.error());
      st->bind(1, rechnung.notizen).bind(2, id);
    }
    if (auto r = db::run(*st); !r) return r;
    log::infof(kLogTarget, "Invoice updated: id={}", id);
    return {};
  });
}

Status delete_rechnung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    auto status = get_rechnung_status(conn, id);
    if (!status) return std::unexpected(status.error());
    if (*status != RechnungStatus::Entwurf)
      return std::unexpected(AppError::business_rule(
          fmt::format("Nur Entwürfe können gelöscht werden. Status: {}. Verwenden Sie stattdessen 'Stornieren'.",
                      to_string(*status))));
    // Written first and on a connection of its own: the row stays even when the
    // deletion then fails.
    db::drop_audit_failure(db::audit_delete(c.pool(), "rechnungen", id));
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto del = db::prepare(conn, "DELETE FROM rechnungen WHERE id = ?");
    if (!del) return std::unexpected(del.error());
    del->bind(1, id);
    if (auto r = db::run(*del); !r) return r;
    log::infof(kLogTarget, "Draft invoice deleted: id={}", id);
    return db::commit(*tx);
  });
}

}  // namespace velmoran::commands::rechnungen
