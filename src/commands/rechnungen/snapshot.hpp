#pragma once
// What an issued invoice prints, frozen with it in rechnung_snapshots when it is
// issued: its documents print these values, whatever later happens to the
// patient, the practice data, the template, its notes, the appointments or the
// sessions. Its dunning letters and its cancellation invoice are letters of their
// own day: each is frozen when it is written, with its frozen lines and the
// patient, practice and template of that day, and prints that copy from then on.
// A draft prints the live rows.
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

// An invoice's or a dunning letter's document beyond its own row: the patient,
// the practice (none when it has no data) and the invoice's lines in the
// invoice's print order (date of treatment, undated first, then id), amounts in
// whole cents.
struct Printed {
  records::Patient patient;
  std::optional<records::PraxisStammdaten> praxis;
  std::vector<typeset::RenderPosition> positionen;
  // The template text and the invoice's notes as issued (a letter has none); the
  // template is absent for a draft and for a copy frozen in a store that held no
  // template of its name.
  std::optional<std::string> vorlage;
  std::optional<std::string> notizen;
};

// What the invoice prints: the frozen values when there are any, else the live rows.
Result<Printed> read_printed(db::Connection& conn, const records::Rechnung& rechnung);

// Freezes the live rows of a just issued invoice.
Status freeze_issued(db::Connection& conn, std::int64_t rechnung_id, std::int64_t patient_id);

// Freezes a just created cancellation invoice: its own lines, each with the date
// of treatment and fee code of the line it cancels (storniert_position_id), in
// the cancelled invoice's print order; today's patient, practice and template.
Status freeze_storno(db::Connection& conn, std::int64_t storno_id, std::int64_t original_id, std::int64_t patient_id);

// The dunning letter `mahnung_id` of level `mahnstufe` about invoice `rechnung_id`
// of patient `patient_id`.
struct MahnungRef {
  std::int64_t mahnung_id = 0;
  std::int32_t mahnstufe = 0;
  std::int64_t rechnung_id = 0;
  std::int64_t patient_id = 0;
};

// Freezes a just written dunning letter (inside the caller's transaction): the
// template of its level, the patient and the practice of today, the invoice's
// lines as the invoice prints them. No notes.
Status freeze_mahnung(db::Connection& conn, const MahnungRef& letter);

// What the dunning letter prints: its frozen copy, or for a letter without one
// what it would be frozen with today.
Result<Printed> read_mahnung_printed(db::Connection& conn, const MahnungRef& letter);

}  // namespace velmoran::commands::rechnungen
