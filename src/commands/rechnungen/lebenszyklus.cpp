// Sending, payment and cancellation: each one transaction on one connection, the
// numbering and the audit rows inside it, so a failure anywhere gives the drawn
// number back and leaves no half-made cancellation invoice.
#include <fmt/format.h>

#include "commands/rechnungen/rechnung_store.hpp"
#include "commands/rechnungen/rechnungen.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "host/clock.hpp"
#include "host/logging.hpp"

namespace velmoran::commands::rechnungen {

Result<std::string> send_rechnung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::string> {
    auto& conn = c.conn();
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto status = get_rechnung_status(conn, id);
    if (!status) return std::unexpected(status.error());
    if (*status != RechnungStatus::Entwurf)
      return std::unexpected(AppError::business_rule(
          fmt::format("Nur Entwürfe können versendet werden. Aktueller Status: {}", to_string(*status))));

    auto n = db::count(conn, "SELECT COUNT(*) FROM rechnungs_positionen WHERE rechnung_id = ?", id);
    if (!n) return std::unexpected(n.error());
    if (*n == 0)
      return std::unexpected(
          AppError::business_rule("Rechnung kann nicht versendet werden: Keine Positionen vorhanden"));

    auto nummer = next_rechnungsnummer(conn);
    if (!nummer) return std::unexpected(nummer.error());
    if (auto r = db::execute(conn, "UPDATE rechnungen SET rechnungsnummer = ?, status = 'versendet' WHERE id = ?",
                             *nummer, id);
        !r)
      return std::unexpected(r.error());

    db::drop_audit_failure(db::audit_field_update_tx(conn, "rechnungen", id, "status", "entwurf", "versendet"));
    db::drop_audit_failure(
        db::log_audit_tx(conn, "UPDATE", "rechnungen", id, "rechnungsnummer", std::nullopt, *nummer));
    log::infof(kLogTarget, "Invoice sent: id={}, number={}", id, *nummer);
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
    return std::move(*nummer);
  });
}

namespace {

bool allowed(RechnungStatus from, RechnungStatus to) {
  using enum RechnungStatus;
  switch (from) {
    case Versendet:
      return to == Bezahlt || to == Storniert;
    case Bezahlt:
      return to == Versendet || to == Storniert;
    default:
      return false;  // drafts are sent by send_rechnung; "storniert" is final
  }
}

// The cancellation invoice: next number, today's local date, sent, one negated
// copy of each position without its session, so the sessions can be billed again.
Result<std::int64_t> create_stornorechnung(db::Connection& conn, std::int64_t id, std::int64_t patient_id) {
  auto nummer = next_rechnungsnummer(conn);
  if (!nummer) return std::unexpected(nummer.error());
  if (auto r = db::execute(conn,
                           "INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status, "
                           "storniert_rechnung_id)\n"
                           "VALUES (?, ?, ?, 'versendet', ?)",
                           patient_id, *nummer, host::local_today(), id);
      !r)
    return std::unexpected(r.error());
  const std::int64_t storno_id = conn.last_insert_rowid();

  if (auto r = db::execute(conn,
                           "INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, einzelbetrag, "
                           "steigerungsfaktor, betrag, begruendung_text, begruendung_id)\n"
                           "SELECT ?, NULL, 'STORNO: ' || beschreibung, einzelbetrag, steigerungsfaktor, -betrag, "
                           "begruendung_text, begruendung_id\n"
                           "FROM rechnungs_positionen\n"
                           "WHERE rechnung_id = ?",
                           storno_id, id);
      !r)
    return std::unexpected(r.error());

  db::drop_audit_failure(db::audit_create_tx(conn, "rechnungen", storno_id));
  log::infof(kLogTarget, "Stornorechnung created: id={}, number={}, original_id={}", storno_id, *nummer, id);
  return storno_id;
}

}  // namespace

Result<std::optional<std::int64_t>> change_rechnung_status(db::DatabaseState& db, std::int64_t id,
                                                           RechnungStatus new_status) {
  using Reply = std::optional<std::int64_t>;
  return db.with_connection([&](db::PooledConnection& c) -> Result<Reply> {
    auto& conn = c.conn();
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());

    // Whatever keeps the invoice from being read means it is not there.
    std::string stored;
    std::int64_t patient_id = 0;
    auto read = db::query_one<int>(
        conn, "SELECT status, patient_id FROM rechnungen WHERE id = ?",
        [&](const db::Row& row) -> Result<int> {
          if (auto s = db::fields({db::into(row.text(0), stored), db::into(row.int64(1), patient_id)}); !s)
            return std::unexpected(s.error());
          return 0;
        },
        id);
    if (!read) return std::unexpected(AppError::not_found("Rechnung", id));
    auto old_status = parse_rechnung_status(stored);
    if (!old_status) return std::unexpected(AppError::internal(std::move(old_status.error())));
    const auto from = to_string(*old_status);
    const auto to = to_string(new_status);
    if (!allowed(*old_status, new_status))
      return std::unexpected(AppError::business_rule(fmt::format("Ungültiger Statuswechsel: {} -> {}", from, to)));

    Reply storno_id;
    if (new_status == RechnungStatus::Storniert) {
      auto created = create_stornorechnung(conn, id, patient_id);
      if (!created) return std::unexpected(created.error());
      storno_id = *created;
    }

    // The payment is dated with the local day it is recorded on.
    Status updated;
    if (new_status == RechnungStatus::Bezahlt)
      updated = db::execute(conn, "UPDATE rechnungen SET status = ?, zahlungsdatum = ? WHERE id = ?", to,
                            host::local_today(), id);
    else if (new_status == RechnungStatus::Versendet)  // payment taken back
      updated = db::execute(conn, "UPDATE rechnungen SET status = ?, zahlungsdatum = NULL WHERE id = ?", to, id);
    else
      updated = db::execute(conn, "UPDATE rechnungen SET status = ? WHERE id = ?", to, id);
    if (!updated) return std::unexpected(updated.error());

    db::drop_audit_failure(db::audit_field_update_tx(conn, "rechnungen", id, "status", from, to));
    log::infof(kLogTarget, "Invoice status changed: id={}, {} -> {}", id, from, to);
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
    return storno_id;
  });
}

}  // namespace velmoran::commands::rechnungen
