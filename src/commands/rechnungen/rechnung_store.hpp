#pragma once
// Pieces shared by the invoice bodies: the invoice read with its display rule,
// the stored-status read and the yearly numbering.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/rechnungen/rechnung_status.hpp"
#include "db/query.hpp"
#include "db/sqlite.hpp"
#include "records/billing.hpp"

namespace velmoran::commands::rechnungen {

inline constexpr std::string_view kLogTarget = "velmoran_lib::commands::rechnungen";

// The refusal of every change to an issued invoice's positions, amounts or date.
inline constexpr std::string_view kIssuedUnchangeable =
    "Ausgestellte Rechnungen können nicht mehr geändert werden. Bitte stornieren Sie die Rechnung.";

// Validation of a date argument: a real calendar day written "YYYY-MM-DD";
// `label` names the field in the refusal.
Status require_day(std::string_view label, std::string_view value);

// Every invoice read. A sent invoice with dunning letters is reported as
// "gemahnt"; the stored status stays "versendet".
inline constexpr std::string_view kRechnungSelect =
    "SELECT r.id, r.patient_id, p.name, r.rechnungsnummer,\n"
    "       r.rechnungsdatum,\n"
    "       CASE\n"
    "         WHEN r.status = 'versendet' AND EXISTS (SELECT 1 FROM mahnungen WHERE rechnung_id = r.id)\n"
    "         THEN 'gemahnt'\n"
    "         ELSE r.status\n"
    "       END as status,\n"
    "       r.zahlungsdatum, r.notizen, r.diagnose_text, r.storniert_rechnung_id\n"
    "FROM rechnungen r\n"
    "INNER JOIN patients p ON r.patient_id = p.id";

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

// A session may be billed on an invoice of patient `patient_id` dated `datum`
// when it is the patient's and took place on or before that day and today.
// NotFound "Sitzung" for a session that is not there; BusinessRule otherwise.
Status check_billed_session(db::Connection& conn, std::int64_t patient_id, std::string_view datum,
                            std::int64_t sitzung_id);

// Deletes the draft `id` (its positions and letters go by the cascade) with a
// DELETE audit row for each of its positions and for itself, inside the caller's
// transaction on `conn`.
Status delete_draft_rows(db::Connection& conn, std::int64_t id);

// The next final number of the current local year, advancing the counter. Only
// inside the caller's transaction, so a rollback gives the number back.
Result<std::string> next_rechnungsnummer(db::Connection& conn);

}  // namespace velmoran::commands::rechnungen
