#pragma once
#include <string>

#include "db/database_state.hpp"
#include "error/app_error.hpp"

// Command body of the demo data.
namespace velmoran::commands::seed {

Result<std::string> seed_database(db::DatabaseState& db);

}  // namespace velmoran::commands::seed
