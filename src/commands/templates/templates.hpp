#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/documents.hpp"

// Command bodies of the template store and the template preview.
namespace velmoran::commands::templates {

Result<std::vector<records::Template>> get_templates(db::DatabaseState& db);
Result<std::optional<records::Template>> get_template(db::DatabaseState& db, const std::string& name);
Result<records::Template> save_template(db::DatabaseState& db, const records::UpdateTemplate& template_);
// Sets the stored template `name` back to `builtin_content`, its built-in text.
Result<records::Template> reset_template(db::DatabaseState& db, const std::string& name,
                                         const std::string& builtin_content);
// A template text as it goes into an audit row: whole up to 100 bytes, else its
// longest beginning of at most 100 bytes that ends on a whole UTF-8 character,
// followed by "...".
std::string shorten_for_audit(std::string_view text);

// One SVG text per page.
Result<std::vector<std::string>> preview_template_svg(db::DatabaseState& db, const std::string& template_content);

}  // namespace velmoran::commands::templates
