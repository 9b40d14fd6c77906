#pragma once
#include <cstdint>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/practice.hpp"

// Command bodies of the therapies.
namespace velmoran::commands::therapien {

Result<std::vector<records::Therapie>> get_therapien(db::DatabaseState& db);
Result<records::Therapie> get_therapie(db::DatabaseState& db, std::int64_t id);
Result<std::vector<records::Therapie>> get_therapien_by_patient(db::DatabaseState& db, std::int64_t patient_id);
Result<std::int64_t> create_therapie(db::DatabaseState& db, const records::NewTherapie& therapie);
Status update_therapie(db::DatabaseState& db, std::int64_t id, const records::NewTherapie& therapie);
Status delete_therapie(db::DatabaseState& db, std::int64_t id);
Result<records::TherapieDeletionSummary> get_therapie_deletion_summary(db::DatabaseState& db, std::int64_t id);

}  // namespace velmoran::commands::therapien
