/*
 * Declares the commands that list, look up, write and delete GOÄ tariffs, and format_goa_code,
 * which turns a code into a display text. Tariffs are changed by id but looked up by code and day,
 * since a code may have several periods.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/billing.hpp"

// Command bodies of the GOÄ tariffs.
namespace velmoran::commands::goa {

Result<std::vector<records::GoaTarif>> get_goa_tarife(db::DatabaseState& db);
Result<records::GoaTarif> get_goa_tarif_for_date(db::DatabaseState& db, const std::string& code,
                                                 const std::string& datum);
Result<std::int64_t> create_goa_tarif(db::DatabaseState& db, const records::NewGoaTarif& tarif);
Status update_goa_tarif(db::DatabaseState& db, std::int64_t id, const records::NewGoaTarif& tarif);
Status delete_goa_tarif(db::DatabaseState& db, std::int64_t id);
Result<std::string> format_goa_code(db::DatabaseState& db, const std::string& code);

}  // namespace velmoran::commands::goa
