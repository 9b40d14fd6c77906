#include "commands/areas.hpp"
#include "commands/templates/templates.hpp"
#include "commands/wrapper.hpp"
#include "templates/default_templates.hpp"

namespace velmoran::commands::templates {

namespace {

// Only a template with a built-in text can be reset; the refusal comes before
// any database access, locked or not.
Result<records::Template> reset_command(db::DatabaseState& db, const std::string& name) {
  auto builtin = velmoran::templates::default_template_content(name);
  if (!builtin) return std::unexpected(AppError::validation("Kein Standard-Template für '" + name + "' vorhanden"));
  return reset_template(db, name, *builtin);
}

}  // namespace

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_templates", Wrapper, &get_templates, kDb));
  c.add(define("get_template", Wrapper, &get_template, kDb, arg<std::string>("name")));
  c.add(define("save_template", Wrapper, &save_template, kDb, arg<records::UpdateTemplate>("template")));
  c.add(define("reset_template", Wrapper, &reset_command, kDb, arg<std::string>("name")));
  c.add(define("preview_template_svg", Wrapper, &preview_template_svg, kDb, arg<std::string>("templateContent")));
}

}  // namespace velmoran::commands::templates
