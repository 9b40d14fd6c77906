#pragma once
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/practice.hpp"

namespace velmoran::commands::shared {

// Reads a cancellation from five columns starting at `first` (id, termin_id,
// abgesagt_von, kurzfristig, grund): the cancellation commands, and the
// appointment reads, which join the same columns.
Result<records::Terminabsage> map_terminabsage_row(const db::Row& row, int first = 0);

}  // namespace velmoran::commands::shared
