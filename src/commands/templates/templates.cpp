#include "commands/templates/templates.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::templates {

Result<std::vector<records::Template>> get_templates(db::DatabaseState&) { return not_implemented(); }
Result<std::optional<records::Template>> get_template(db::DatabaseState&, const std::string&) {
  return not_implemented();
}
Result<records::Template> save_template(db::DatabaseState&, const records::UpdateTemplate&) {
  return not_implemented();
}
Result<records::Template> reset_template(db::DatabaseState&, const std::string&, const std::string&) {
  return not_implemented();
}
Result<std::vector<std::string>> preview_template_svg(db::DatabaseState&, const std::string&) {
  return not_implemented();
}

}  // namespace velmoran::commands::templates
