#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoran::templates {

// The built-in text of the template `name` (embedded from templates/<name>.typ),
// or nullopt when there is no built-in text for that name.
std::optional<std::string> default_template_content(std::string_view name);

// Earlier built-in texts of the template `name` that the current one replaces in
// a database where the stored text was never edited.
std::vector<std::string> superseded_template_contents(std::string_view name);

}  // namespace velmoran::templates
