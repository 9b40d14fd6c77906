// Sending, payment and cancellation: each one transaction on one connection, the
// numbering and the audit rows inside it, so a failure anywhere gives the drawn
// number back and leaves no half-made cancellation invoice.
#include <fmt/format.h>

#include "commands/rechnungen/rechnung_store.hpp"
#include "commands/rechnungen/rechnungen.hpp"
#include "commands/rechnungen/snapshot.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "host/clock.hpp"
#include "host/logging.hpp"
#include "records/calendar.hpp"
#include "records/money.hpp"

namespace velmoran::commands::rechnungen {

namespace {

// An invoice is issued on the day it is dated, so that numbers and dates rise
// together and the payment term runs from the day the patient gets it. The
// refusal offers today's date; the page sets it. (An issued invoice dated later,
// left from before this rule, blocks nothing.)
Status check_issue_date(const std::string& datum) {
  const std::string today = host::local_today();
  const auto refuse = [&](std::string why) {
    return std::unexpected(AppError::business_rule(fmt::format(
        "{} Stellen Sie die Rechnung mit dem heutigen Datum {} aus.", why, records::numeric_german_date(today))));
  };
  if (!records::is_calendar_day(datum))
    return refuse(fmt::format("Das Rechnungsdatum „{}“ ist kein gültiges Datum.", datum));
  const std::string shown = records::numeric_german_date(datum);
  if (datum > today) return refuse(fmt::format("Das Rechnungsdatum {} liegt in der Zukunft.", shown));
  if (datum < today) return refuse(fmt::format("Das Rechnungsdatum {} liegt vor dem Tag der Ausstellung.", shown));
  return {};
}

// What the invoice bills must still hold on the day it is issued: each line by
// the rules it was written under, and the total is above 0.
Status check_issue_lines(db::Connection& conn, std::int64_t id) {
  if (auto r = check_draft_lines(conn, id); !r) return r;
  auto total = total_cents(conn, id);
  if (!total) return std::unexpected(total.error());
  if (*total <= 0)
    return std::unexpected(AppError::business_rule(
        fmt::format("Eine Rechnung über {} kann nicht ausgestellt werden: Der Rechnungsbetrag muss über 0,00 € liegen.",
                    records::german_euros(*total))));
  return {};
}

}  // namespace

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

    std::string datum;
    std::int64_t patient_id = 0;
    auto head = db::query_one<int>(
        conn, "SELECT rechnungsdatum, patient_id FROM rechnungen WHERE id = ?",
        [&](const db::Row& row) -> Result<int> {
          if (auto s = db::fields({db::into(row.text(0), datum), db::into(row.int64(1), patient_id)}); !s)
            return std::unexpected(s.error());
          return 0;
        },
        id);
    if (!head) return std::unexpected(head.error());
    if (auto r = check_issue_date(datum); !r) return std::unexpected(r.error());
    if (auto r = check_issue_lines(conn, id); !r) return std::unexpected(r.error());

    auto nummer = next_rechnungsnummer(conn);
    if (!nummer) return std::unexpected(nummer.error());
    if (auto r = db::execute(conn, "UPDATE rechnungen SET rechnungsnummer = ?, status = 'versendet' WHERE id = ?",
                             *nummer, id);
        !r)
      return std::unexpected(r.error());
    if (auto r = snapshot_issued(conn, id, patient_id); !r) return std::unexpected(r.error());

    if (auto r = db::audit_field_update_tx(conn, "rechnungen", id, "status", "entwurf", "versendet"); !r)
      return std::unexpected(r.error());
    if (auto r = db::log_audit_tx(conn, "UPDATE", "rechnungen", id, "rechnungsnummer", std::nullopt, *nummer); !r)
      return std::unexpected(r.error());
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
// copy of each position without its session (so the sessions can be billed
// again) naming the position it cancels; its snapshot taken at once with the cancelled
// lines' dates and codes and today's patient and practice.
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
                           "steigerungsfaktor, betrag, begruendung_text, begruendung_id, storniert_position_id)\n"
                           "SELECT ?, NULL, 'STORNO: ' || beschreibung, einzelbetrag, steigerungsfaktor, -betrag, "
                           "begruendung_text, begruendung_id, id\n"
                           "FROM rechnungs_positionen\n"
                           "WHERE rechnung_id = ?\n"
                           "ORDER BY id",
                           storno_id, id);
      !r)
    return std::unexpected(r.error());
  if (auto r = snapshot_storno(conn, storno_id, id, patient_id); !r) return std::unexpected(r.error());

  if (auto r = db::audit_create_tx(conn, "rechnungen", storno_id); !r) return std::unexpected(r.error());
  auto lines = db::query_all<std::int64_t>(
      conn, "SELECT id FROM rechnungs_positionen WHERE rechnung_id = ? ORDER BY id",
      [](const db::Row& row) { return row.int64(0); }, storno_id);
  if (!lines) return std::unexpected(lines.error());
  for (const std::int64_t line : *lines)
    if (auto r = db::audit_create_tx(conn, "rechnungs_positionen", line); !r) return std::unexpected(r.error());
  log::infof(kLogTarget, "Stornorechnung created: id={}, number={}, original_id={}", storno_id, *nummer, id);
  return storno_id;
}

}  // namespace

Result<std::optional<std::int64_t>> change_rechnung_status_in(db::Connection& conn, std::int64_t id,
                                                              RechnungStatus new_status) {
  using Reply = std::optional<std::int64_t>;
  {
    // Whatever keeps the invoice from being read means it is not there.
    std::string stored;
    std::int64_t patient_id = 0;
    std::optional<std::int64_t> cancels;
    std::optional<std::string> paid_on;
    auto read = db::query_one<int>(
        conn, "SELECT status, patient_id, storniert_rechnung_id, zahlungsdatum FROM rechnungen WHERE id = ?",
        [&](const db::Row& row) -> Result<int> {
          if (auto s = db::fields({db::into(row.text(0), stored), db::into(row.int64(1), patient_id),
                                   db::into(row.opt_int64(2), cancels), db::into(row.opt_text(3), paid_on)});
              !s)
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
    // A cancellation invoice only reverses; cancelling it would bill the lines again.
    if (cancels && new_status == RechnungStatus::Storniert)
      return std::unexpected(AppError::business_rule(
          "Eine Stornorechnung kann nicht storniert werden. Stellen Sie für eine Korrektur eine neue Rechnung aus."));

    Reply storno_id;
    if (new_status == RechnungStatus::Storniert) {
      auto created = create_stornorechnung(conn, id, patient_id);
      if (!created) return std::unexpected(created.error());
      storno_id = *created;
    }

    // The payment is dated with the local day it is recorded on.
    Status updated;
    std::optional<std::string> paid_now = paid_on;
    if (new_status == RechnungStatus::Bezahlt) {
      paid_now = host::local_today();
      updated =
          db::execute(conn, "UPDATE rechnungen SET status = ?, zahlungsdatum = ? WHERE id = ?", to, *paid_now, id);
    } else if (new_status == RechnungStatus::Versendet) {  // payment taken back
      paid_now.reset();
      updated = db::execute(conn, "UPDATE rechnungen SET status = ?, zahlungsdatum = NULL WHERE id = ?", to, id);
    } else {
      updated = db::execute(conn, "UPDATE rechnungen SET status = ? WHERE id = ?", to, id);
    }
    if (!updated) return std::unexpected(updated.error());

    if (auto r = db::audit_field_update_tx(conn, "rechnungen", id, "status", from, to); !r)
      return std::unexpected(r.error());
    if (auto r =
            db::audit_field_update_tx(conn, "rechnungen", id, "zahlungsdatum", db::view(paid_on), db::view(paid_now));
        !r)
      return std::unexpected(r.error());
    log::infof(kLogTarget, "Invoice status changed: id={}, {} -> {}", id, from, to);
    return storno_id;
  }
}

Result<std::optional<std::int64_t>> change_rechnung_status(db::DatabaseState& db, std::int64_t id,
                                                           RechnungStatus new_status) {
  using Reply = std::optional<std::int64_t>;
  return db.with_connection([&](db::PooledConnection& c) -> Result<Reply> {
    auto& conn = c.conn();
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto changed = change_rechnung_status_in(conn, id, new_status);
    if (!changed) return changed;
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
    return changed;
  });
}

}  // namespace velmoran::commands::rechnungen
