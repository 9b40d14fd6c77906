/*
 * Maps invoice rows, reads an invoice's status and total, and words or carries out what protects
 * billed sessions. The templates in the header build the queries and call back into this code:
 * refuse_if_billed uses map_billing_row and billed_refusal, and drop_draft_lines finds the line
 * ids that the loop here deletes. Failures are handed back as results.
 */
#include "commands/shared/rechnung.hpp"

#include "db/audit.hpp"
#include "records/calendar.hpp"
#include "records/money.hpp"

namespace velmoran::commands::shared {

Status read_rechnung_head(const db::Row& row, records::Rechnung& r) {
  using db::into;
  return db::fields({into(row.int64(0), r.id), into(row.int64(1), r.patient_id), into(row.text(2), r.patient_name),
                     into(row.text(3), r.rechnungsnummer), into(row.text(4), r.rechnungsdatum),
                     into(row.text(5), r.status), into(row.opt_text(6), r.zahlungsdatum),
                     into(row.opt_text(7), r.notizen)});
}

Result<records::Rechnung> map_rechnung_row(const db::Row& row) {
  records::Rechnung r;
  // The head's status counts as one more field, so a failure in the first eight columns fails the
  // row like one in column 8 or 9.
  if (auto s = db::fields({read_rechnung_head(row, r), db::into(row.opt_text(8), r.diagnose_text),
                           db::into(row.opt_int64(9), r.storniert_rechnung_id)});
      !s)
    return std::unexpected(s.error());
  return r;
}

Status require_day(std::string_view label, std::string_view value) {
  if (records::is_calendar_day(value)) return {};
  return std::unexpected(AppError::validation(records::not_a_day_text(label, value)));
}

Result<RechnungStatus> get_rechnung_status(db::Connection& conn, std::int64_t id) {
  // Whatever keeps the status from being read means this invoice is not there;
  // the database's reason is not reported.
  auto st = conn.prepare("SELECT status FROM rechnungen WHERE id = ?");
  if (!st) return std::unexpected(AppError::not_found("Rechnung", id));
  st->bind(1, id);
  if (!st->expect_row()) return std::unexpected(AppError::not_found("Rechnung", id));
  auto text = db::Row(*st).text(0);
  // Reset before the text is checked, so the statement is finished on the failing path too.
  st->reset();
  if (!text) return std::unexpected(AppError::not_found("Rechnung", id));
  auto status = parse_rechnung_status(*text);
  if (!status) return std::unexpected(AppError::internal(std::move(status.error())));
  return *status;
}

Result<std::int64_t> total_cents(db::Connection& conn, std::int64_t rechnung_id) {
  auto amounts = db::query_all<double>(
      conn, "SELECT betrag FROM rechnungs_positionen WHERE rechnung_id = ?",
      [](const db::Row& row) { return row.real(0); }, rechnung_id);
  if (!amounts) return std::unexpected(amounts.error());
  std::int64_t sum = 0;
  // Each amount becomes cents before it is added, so no floating-point error builds up: 10.10 and
  // 5.05 give 1010 + 505 = 1515. An amount without a cent value adds 0, and so does an invoice
  // without positions.
  for (double betrag : *amounts) sum += records::to_cents(betrag).value_or(0);
  return sum;
}

Result<BillingRechnung> map_billing_row(const db::Row& row) {
  BillingRechnung r;
  std::int32_t entwurf = 0;
  if (auto s = db::fields({db::into(row.text(0), r.nummer), db::into(db::int32(row, 1), entwurf)}); !s)
    return std::unexpected(s.error());
  // Column 1 is the SQL comparison with 'entwurf', which yields 1 for a draft and 0 for an issued
  // invoice.
  r.entwurf = entwurf == 1;
  return r;
}

AppError billed_refusal(std::string_view subject, const BillingRechnung& rechnung) {
  // With "Diese Sitzung ist" and draft 7 this reads "Diese Sitzung ist Teil des Rechnungsentwurfs
  // 7. ", followed by the step to take first.
  const std::string named = std::string(subject) + " Teil " +
                            (rechnung.entwurf ? "des Rechnungsentwurfs " : "der ausgestellten Rechnung ") +
                            rechnung.nummer + ". ";
  return AppError::business_rule(named + (rechnung.entwurf ? "Bitte zuerst die Position aus dem Entwurf entfernen."
                                                           : "Bitte zuerst die Rechnung stornieren."));
}

Status drop_draft_lines(db::Connection& conn, const std::vector<std::int64_t>& lines) {
  for (const std::int64_t line : lines) {
    // The audit row is written before its line is deleted, and a failure of either stops the loop.
    // Lines already deleted are restored only if the caller rolls back its transaction.
    if (auto r =
            db::log_audit_tx(conn, "DELETE", "rechnungs_positionen", line, std::nullopt, std::nullopt, std::nullopt);
        !r)
      return r;
    if (auto r = db::execute(conn, "DELETE FROM rechnungs_positionen WHERE id = ?", line); !r) return r;
  }
  return {};
}

}  // namespace velmoran::commands::shared
