/*
 * Declares the dunning letter operations that wrappers.cpp registers as commands, each taking the
 * database state first and returning a Result, so that a caller has to check for an error before
 * it uses the value.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "db/database_state.hpp"
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/billing.hpp"

// Command bodies of the dunning letters.
namespace velmoran::commands::mahnungen {

Result<std::vector<records::Mahnung>> get_mahnungen(db::DatabaseState& db);
Result<records::Mahnung> get_mahnung(db::DatabaseState& db, std::int64_t id);
Result<std::vector<records::Mahnung>> get_mahnungen_by_rechnung(db::DatabaseState& db, std::int64_t rechnung_id);
Result<std::int64_t> create_mahnung(db::DatabaseState& db, const records::NewMahnung& mahnung);
Result<std::int32_t> get_next_mahnstufe(db::DatabaseState& db, std::int64_t rechnung_id);

}  // namespace velmoran::commands::mahnungen
