/*
 * Declares the calls that list, look up, create and delete appointment cancellations; failures
 * come back in the result.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "db/database_state.hpp"
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/practice.hpp"

// Command bodies of the appointment cancellations.
namespace velmoran::commands::terminabsagen {

Result<std::vector<records::Terminabsage>> get_terminabsagen(db::DatabaseState& db);
Result<std::optional<records::Terminabsage>> get_terminabsage_by_termin(db::DatabaseState& db, std::int64_t termin_id);
// Returns the new row's id; refuses unknown, past and already cancelled appointments.
Result<std::int64_t> create_terminabsage(db::DatabaseState& db, const records::NewTerminabsage& absage);
Status delete_terminabsage(db::DatabaseState& db, std::int64_t id);

}  // namespace velmoran::commands::terminabsagen
