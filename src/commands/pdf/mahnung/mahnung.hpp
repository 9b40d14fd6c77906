#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"

namespace velmoran::host {
class Application;
}

// Command bodies of the dunning-letter document.
namespace velmoran::commands::pdf::mahnung {

// One SVG text per page.
Result<std::vector<std::string>> generate_mahnung_svg(db::DatabaseState& db, std::int64_t mahnung_id);
// The path of the written PDF.
Result<std::string> export_mahnung_pdf(host::Application& app, db::DatabaseState& db, std::int64_t mahnung_id);

}  // namespace velmoran::commands::pdf::mahnung
