/*
 * Declares the functions that list, read, create, change and delete Dokument records through a
 * DatabaseState. Failures come back in the Result or Status. Create and update take the same
 * NewDokument, so an update is handed a complete set of values.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "db/database_state.hpp"
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/practice.hpp"

// Command bodies of the letters.
namespace velmoran::commands::dokumente {

Result<std::vector<records::Dokument>> get_dokumente(db::DatabaseState& db);
Result<std::vector<records::Dokument>> get_dokumente_by_patient(db::DatabaseState& db, std::int64_t patient_id);
Result<records::Dokument> get_dokument(db::DatabaseState& db, std::int64_t id);
Result<std::int64_t> create_dokument(db::DatabaseState& db, const records::NewDokument& dokument);
Status update_dokument(db::DatabaseState& db, std::int64_t id, const records::NewDokument& dokument);
Status delete_dokument(db::DatabaseState& db, std::int64_t id);

}  // namespace velmoran::commands::dokumente
