#include "templates/default_templates.hpp"

#include "host/embedded_file.hpp"

namespace velmoran::templates {

std::optional<std::string> default_template_content(std::string_view name) {
  for (const auto& f : embedded::templates()) {
    if (f.path.size() == name.size() + 4 && f.path.starts_with(name) && f.path.ends_with(".typ"))
      return std::string(reinterpret_cast<const char*>(f.data), f.size);
  }
  return std::nullopt;
}

std::vector<std::string> default_template_names() {
  std::vector<std::string> names;
  for (const auto& f : embedded::templates())
    if (f.path.ends_with(".typ")) names.emplace_back(f.path.substr(0, f.path.size() - 4));
  return names;
}

}  // namespace velmoran::templates
