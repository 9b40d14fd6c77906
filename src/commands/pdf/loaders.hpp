#pragma once
#include <cstdint>

#include "db/database_state.hpp"
#include "db/sqlite.hpp"
#include "error/app_error.hpp"
#include "typeset/dokument.hpp"
#include "typeset/mahnung.hpp"
#include "typeset/patientenakte.hpp"
#include "typeset/rechnung.hpp"

// Loaders of the document commands: each reads everything one document needs in
// one pass under the DatabaseState lock and releases it before typesetting.
namespace velmoran::commands::pdf {

// Template "Rechnung", the invoice (stored status), what it prints (its patient,
// the practice data and the positions by date of treatment then id, undated
// first: its snapshot once issued, live for a draft) and the logo.
Result<typeset::RechnungRenderData> load_rechnung_render_data(db::DatabaseState& state, std::int64_t rechnung_id);

// Template "Patientenakte", the patient, the practice data, the therapies (latest
// start first) with their sessions and the invoices with their totals (latest
// first); then one READ audit row for the patient, whose failure fails the load.
Result<typeset::PatientenakteData> load_patientenakte_data(db::DatabaseState& state, std::int64_t patient_id);

// The letter, its invoice (stored status), what the letter prints (the template
// of its level, the patient, the practice data and the invoice's positions by id
// as the invoice prints them, in the letter's snapshot taken when it was written), the
// letters of the same invoice with lower levels (ascending) and the logo.
Result<typeset::MahnungRenderData> load_mahnung_render_data(db::DatabaseState& state, std::int64_t mahnung_id);

// Template "Dokument" (read first), the letter with its patient's name, the
// practice data, the logo and the patient (for the body's variables; a failed
// read leaves it absent).
Result<typeset::DokumentRenderData> load_dokument_render_data(db::DatabaseState& state, std::int64_t dokument_id);

}  // namespace velmoran::commands::pdf
