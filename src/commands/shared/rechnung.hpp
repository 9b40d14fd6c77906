#pragma once
// The invoice reads and money helpers that the invoice, dunning, appointment and
// document commands share.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/shared/rechnung_status.hpp"
#include "db/query.hpp"
#include "db/sqlite.hpp"
#include "error/app_error.hpp"
#include "records/billing.hpp"

namespace velmoran::commands::shared {

// Validation of a date argument: a real calendar day written "YYYY-MM-DD";
// `label` names the field in the refusal.
Status require_day(std::string_view label, std::string_view value);

// Every invoice read. A sent invoice with dunning letters is reported as
// "gemahnt"; the stored status stays "versendet".
// Read from `invoices`: rechnungen r, or the same with the index to walk named.
inline std::string rechnung_select(std::string_view invoices = "rechnungen r") {
  return "SELECT r.id, r.patient_id, p.name, r.rechnungsnummer,\n"
         "       r.rechnungsdatum,\n"
         "       CASE\n"
         "         WHEN r.status = 'versendet' AND EXISTS (SELECT 1 FROM mahnungen WHERE rechnung_id = r.id)\n"
         "         THEN 'gemahnt'\n"
         "         ELSE r.status\n"
         "       END as status,\n"
         "       r.zahlungsdatum, r.notizen, r.diagnose_text, r.storniert_rechnung_id\n"
         "FROM " +
         std::string(invoices) + "\nINNER JOIN patients p ON r.patient_id = p.id";
}
inline const std::string kRechnungSelect = rechnung_select();

// Reads the first eight columns of an invoice row (id to notizen), which the
// invoice read and the overdue list share.
Status read_rechnung_head(const db::Row& row, records::Rechnung& r);
Result<records::Rechnung> map_rechnung_row(const db::Row& row);

// The stored status on `conn` (inside the caller's transaction where there is
// one). Any failure of the read is NotFound "Rechnung" with `id`; a word outside
// the four is Internal.
Result<RechnungStatus> get_rechnung_status(db::Connection& conn, std::int64_t id);

// The sum of the invoice's position amounts, each in whole cents: the total an
// invoice, its cancellation, its dunning letters and the overdue list show.
Result<std::int64_t> total_cents(db::Connection& conn, std::int64_t rechnung_id);

// An invoice, not cancelled, that bills a session a change would alter.
struct BillingRechnung {
  std::string nummer;
  bool entwurf = false;
};

// The invoices not cancelled with the sessions they bill (r, rp, s, t, th): the
// head of the lookups below.
inline constexpr std::string_view kBillingHead =
    "SELECT r.rechnungsnummer, r.status = 'entwurf' FROM rechnungen r\n"
    "INNER JOIN rechnungs_positionen rp ON rp.rechnung_id = r.id\n"
    "INNER JOIN sitzungen s ON s.id = rp.sitzung_id\n"
    "INNER JOIN termine t ON t.id = s.termin_id\n"
    "INNER JOIN therapien th ON th.id = s.therapie_id\n"
    "WHERE r.status != 'storniert' AND ";

Result<BillingRechnung> map_billing_row(const db::Row& row);

// The refusal of a change to what `rechnung` bills, naming it and what to do
// first; `subject` says what is billed ("Diese Sitzung ist").
AppError billed_refusal(std::string_view subject, const BillingRechnung& rechnung);

// Refuses a change when an invoice bills a session that `condition` (on the
// tables of kBillingHead, over `args`) finds; an issued invoice is named before a draft.
template <class... Args>
Status refuse_if_billed(db::Connection& conn, std::string_view subject, std::string_view condition,
                        const Args&... args) {
  auto found = db::maybe_one<BillingRechnung>(
      conn, std::string(kBillingHead) + std::string(condition) + "\nORDER BY r.status = 'entwurf'\nLIMIT 1",
      map_billing_row, args...);
  if (!found) return std::unexpected(found.error());
  if (*found) return std::unexpected(billed_refusal(subject, **found));
  return {};
}

// Takes the lines of drafts that bill a session `condition` finds (on
// rechnungs_positionen rp and sitzungen s, over `args`) off their drafts, each
// with its DELETE audit row, inside the caller's transaction: a session that
// goes leaves no line behind that bills nothing.
Status drop_draft_lines(db::Connection& conn, const std::vector<std::int64_t>& lines);
template <class... Args>
Status drop_draft_lines(db::Connection& conn, std::string_view condition, const Args&... args) {
  auto lines = db::query_all<std::int64_t>(
      conn,
      "SELECT rp.id FROM rechnungs_positionen rp\n"
      "INNER JOIN rechnungen r ON r.id = rp.rechnung_id\n"
      "INNER JOIN sitzungen s ON s.id = rp.sitzung_id\n"
      "WHERE r.status = 'entwurf' AND " +
          std::string(condition) + "\nORDER BY rp.id",
      [](const db::Row& row) { return row.int64(0); }, args...);
  if (!lines) return std::unexpected(lines.error());
  return drop_draft_lines(conn, *lines);
}

}  // namespace velmoran::commands::shared
