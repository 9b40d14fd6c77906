#pragma once
// Pieces shared by the invoice bodies: the refusal of changes to issued invoices,
// the draft deletion and the yearly numbering, beside the invoice reads and money
// helpers of commands/shared that these bodies use unqualified.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/shared/rechnung.hpp"
#include "db/query.hpp"
#include "db/sqlite.hpp"
#include "records/billing.hpp"

namespace velmoran::commands::rechnungen {

inline constexpr std::string_view kLogTarget = "velmoran_lib::commands::rechnungen";

// The refusal of every change to an issued invoice's positions, amounts or date.
inline constexpr std::string_view kIssuedUnchangeable =
    "Ausgestellte Rechnungen können nicht mehr geändert werden. Bitte stornieren Sie die Rechnung.";

using shared::get_rechnung_status;
using shared::kRechnungSelect;
using shared::map_rechnung_row;
using shared::parse_rechnung_status;
using shared::read_rechnung_head;
using shared::RechnungStatus;
using shared::require_day;
using shared::total_cents;

// A session may be billed on an invoice of patient `patient_id` dated `datum`
// when it is the patient's and took place on or before that day and today.
// NotFound "Sitzung" for a session that is not there; BusinessRule otherwise.
Status check_billed_session(db::Connection& conn, std::int64_t patient_id, std::string_view datum,
                            std::int64_t sitzung_id);

// Every line of the invoice checked again by the rules a line is written under
// (a session of its patient that has ended, on or before the invoice date, its
// code's fee on its day, the code named, the factor, the amount and the reason):
// BusinessRule naming each line that no longer holds and why.
Status check_draft_lines(db::Connection& conn, std::int64_t rechnung_id);

// Deletes the draft `id` (its positions and letters go by the cascade) with a
// DELETE audit row for each of its positions and for itself, inside the caller's
// transaction on `conn`.
Status delete_draft_rows(db::Connection& conn, std::int64_t id);

// The next final number of the current local year, advancing the counter. Only
// inside the caller's transaction, so a rollback gives the number back.
Result<std::string> next_rechnungsnummer(db::Connection& conn);

}  // namespace velmoran::commands::rechnungen
