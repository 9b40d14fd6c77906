#pragma once
#include <cstdint>
#include <vector>

#include "db/database_state.hpp"
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/practice.hpp"

// Command bodies of the therapies.
namespace velmoran::commands::therapien {

// The therapy list's columns and joins; a WHERE and an ORDER BY may follow. Its
// rows are read by map_therapie.
inline constexpr const char* kTherapieSelect =
    "SELECT t.id, t.patient_id, p.name, t.start_datum, t.end_datum, t.status,\n"
    "t.geplante_sitzungen, t.diagnose_icd10, t.notizen,\n"
    "COALESCE((SELECT COUNT(*) FROM sitzungen s WHERE s.therapie_id = t.id), 0) as verwendete_sitzungen\n"
    "FROM therapien t\n"
    "INNER JOIN patients p ON t.patient_id = p.id\n";
Result<records::Therapie> map_therapie(const db::Row& row);

Result<std::vector<records::Therapie>> get_therapien(db::DatabaseState& db);
Result<records::Therapie> get_therapie(db::DatabaseState& db, std::int64_t id);
Result<std::vector<records::Therapie>> get_therapien_by_patient(db::DatabaseState& db, std::int64_t patient_id);
Result<std::int64_t> create_therapie(db::DatabaseState& db, const records::NewTherapie& therapie);
Status update_therapie(db::DatabaseState& db, std::int64_t id, const records::NewTherapie& therapie);
Status delete_therapie(db::DatabaseState& db, std::int64_t id);
Result<records::TherapieDeletionSummary> get_therapie_deletion_summary(db::DatabaseState& db, std::int64_t id);

}  // namespace velmoran::commands::therapien
