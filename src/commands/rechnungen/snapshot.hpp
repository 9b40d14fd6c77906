#pragma once
// What an issued invoice prints, frozen with it in rechnung_snapshots when it is
// issued: its documents print these values, whatever later happens to the
// patient, the practice data, the template, its notes, the appointments or the
// sessions. Its dunning letters and its cancellation invoice are letters of their
// own day: they print its frozen lines with the patient and practice of the day
// they are written. A draft prints the live rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/query.hpp"
#include "db/sqlite.hpp"
#include "error/app_error.hpp"
#include "records/billing.hpp"
#include "records/documents.hpp"
#include "records/practice.hpp"
#include "typeset/rechnung.hpp"

namespace velmoran::commands::rechnungen {

// The invoice's document beyond the invoice row itself: the patient, the practice
// (none when it has no data) and the lines in print order (date of treatment,
// undated first, then id), amounts in whole cents.
struct Printed {
  records::Patient patient;
  std::optional<records::PraxisStammdaten> praxis;
  std::vector<typeset::RenderPosition> positionen;
  // The template text and the invoice's notes as issued; the template is absent
  // for a draft and for a frozen invoice whose store held no template "Rechnung".
  std::optional<std::string> vorlage;
  std::optional<std::string> notizen;
};

// The live rows of invoice `rechnung_id` of patient `patient_id`.
Result<Printed> read_live(db::Connection& conn, std::int64_t rechnung_id, std::int64_t patient_id);

// Freezes `printed` for the invoice (inside the caller's transaction).
Status store_snapshot(db::Connection& conn, std::int64_t rechnung_id, const Printed& printed);

// The frozen values; nullopt when the invoice has none.
Result<std::optional<Printed>> read_snapshot(db::Connection& conn, std::int64_t rechnung_id);

// What the invoice prints: the frozen values when there are any, else the live rows.
Result<Printed> read_printed(db::Connection& conn, const records::Rechnung& rechnung);

// Freezes the live rows of a just issued invoice.
Status freeze_issued(db::Connection& conn, std::int64_t rechnung_id, std::int64_t patient_id);

// Freezes a just created cancellation invoice: its own lines, each with the date
// of treatment and fee code of the line it cancels (storniert_position_id), in
// the cancelled invoice's print order; today's patient, practice and template.
Status freeze_storno(db::Connection& conn, std::int64_t storno_id, std::int64_t original_id, std::int64_t patient_id);

}  // namespace velmoran::commands::rechnungen
