/*
 * Declares the list, create, update and delete operations on the reasons; create returns the new
 * row's id, and update and delete give a not-found error when no row has the id.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/billing.hpp"

// Command bodies of the standard reasons for raised fee multipliers.
namespace velmoran::commands::begruendungen {

Result<std::vector<records::Begruendung>> get_begruendungen(db::DatabaseState& db);
Result<std::int64_t> create_begruendung(db::DatabaseState& db, const records::NewBegruendung& begruendung);
Status update_begruendung(db::DatabaseState& db, std::int64_t id, const records::NewBegruendung& begruendung);
Status delete_begruendung(db::DatabaseState& db, std::int64_t id);

}  // namespace velmoran::commands::begruendungen
