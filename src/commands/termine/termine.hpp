/*
 * Declares reading, creating, changing and deleting appointments, with failures returned in the
 * result.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/practice.hpp"

// Command bodies of the appointments.
namespace velmoran::commands::termine {

Result<std::vector<records::Termin>> get_termine(db::DatabaseState& db);
Result<records::Termin> get_termin(db::DatabaseState& db, std::int64_t id);
// Both end dates are included; they are compared with the stored `datum` in the query.
Result<std::vector<records::Termin>> get_termine_by_date_range(db::DatabaseState& db, const std::string& start_date,
                                                               const std::string& end_date);
// Stores the time as HH:MM and a missing duration as 50, then returns the new id.
Result<std::int64_t> create_termin(db::DatabaseState& db, const records::NewTermin& termin);
Status update_termin(db::DatabaseState& db, std::int64_t id, const records::NewTermin& termin);
// Absent `stornieren_rechnung` counts as false.
Status delete_termin(db::DatabaseState& db, std::int64_t id, std::optional<bool> stornieren_rechnung);

}  // namespace velmoran::commands::termine
