#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"

namespace velmoran::host {
class Application;
}

// Command bodies of the invoice document.
namespace velmoran::commands::pdf::rechnung {

// One SVG text per page.
Result<std::vector<std::string>> generate_rechnung_svg(db::DatabaseState& db, std::int64_t rechnung_id);
// The path of the written PDF, named by the invoice's stored number;
// `rechnungsnummer` must be that number.
Result<std::string> export_rechnung_pdf(host::Application& app, db::DatabaseState& db, std::int64_t rechnung_id,
                                        const std::string& rechnungsnummer);

}  // namespace velmoran::commands::pdf::rechnung
