#pragma once
// What an issued invoice prints, its snapshot, taken into rechnung_snapshots when
// it is issued: its documents print these values, whatever later happens to the
// patient, the practice data, the template, its notes, the appointments or the
// sessions. Its dunning letters and its cancellation invoice are letters of their
// own day: each gets its snapshot when it is written, with the invoice's snapshot
// lines and the patient, practice and template of that day, and prints it from
// then on. A draft prints the live rows. Snapshots are stored in a form of their
// own, with its number (snapshot.cpp).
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
struct Snapshot {
  records::Patient patient;
  std::optional<records::PraxisStammdaten> praxis;
  std::vector<typeset::RenderPosition> positionen;
  // The template text and the invoice's notes as issued (a letter has none); the
  // template is absent for a draft and for a snapshot taken in a store that held
  // no template of its name.
  std::optional<std::string> vorlage;
  std::optional<std::string> notizen;
};

// What the invoice prints: its snapshot when it has one, else the live rows.
Result<Snapshot> read_snapshot(db::Connection& conn, const records::Rechnung& rechnung);

// Takes the snapshot of a just issued invoice from its live rows.
Status snapshot_issued(db::Connection& conn, std::int64_t rechnung_id, std::int64_t patient_id);

// Takes the snapshot of a just created cancellation invoice: its own lines, each with the date
// of treatment and fee code of the line it cancels (storniert_position_id), in
// the cancelled invoice's print order; today's patient, practice and template.
Status snapshot_storno(db::Connection& conn, std::int64_t storno_id, std::int64_t original_id, std::int64_t patient_id);

// The dunning letter `mahnung_id` of level `mahnstufe` about invoice `rechnung_id`
// of patient `patient_id`.
struct MahnungRef {
  std::int64_t mahnung_id = 0;
  std::int32_t mahnstufe = 0;
  std::int64_t rechnung_id = 0;
  std::int64_t patient_id = 0;
};

// Takes the snapshot of a just written dunning letter (inside the caller's transaction): the
// template of its level, the patient and the practice of today, the invoice's
// lines as the invoice prints them. No notes.
Status snapshot_mahnung(db::Connection& conn, const MahnungRef& letter);

// What the dunning letter prints: its snapshot, or for a letter without one what
// its snapshot would hold today.
Result<Snapshot> read_mahnung_snapshot(db::Connection& conn, const MahnungRef& letter);

}  // namespace velmoran::commands::rechnungen
