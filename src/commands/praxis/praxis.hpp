/*
 * Declares the read and the save of one master record; both work on the database state and report
 * failure through Result.
 */
#pragma once
#include <optional>
#include <string_view>

#include "db/database_state.hpp"
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/documents.hpp"

// Command bodies of the practice's master data.
namespace velmoran::commands::praxis {

// An empty optional is a success without a record, distinct from an error.
Result<std::optional<records::PraxisStammdaten>> get_praxis_stammdaten(db::DatabaseState& db);
Result<records::PraxisStammdaten> save_praxis_stammdaten(db::DatabaseState& db,
                                                         const records::UpdatePraxisStammdaten& stammdaten);

}  // namespace velmoran::commands::praxis
