#pragma once
#include <optional>
#include <string>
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
// One SVG text per page.
Result<std::vector<std::string>> preview_template_svg(db::DatabaseState& db, const std::string& template_content);

}  // namespace velmoran::commands::templates
