#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"

namespace velmoran::host {
class Application;
}

// Command bodies of the letter document.
namespace velmoran::commands::pdf::dokument {

// `text` for a file name: letters and digits of any script and blanks stay, every
// other character (a slash, a dot, a control character) becomes "_"; blanks at
// either end go.
std::string sanitize_export_filename(std::string_view text);

// One SVG text per page.
Result<std::vector<std::string>> generate_dokument_svg(db::DatabaseState& db, std::int64_t dokument_id);
// The path of the written PDF.
Result<std::string> export_dokument_pdf(host::Application& app, db::DatabaseState& db, std::int64_t dokument_id);

}  // namespace velmoran::commands::pdf::dokument
