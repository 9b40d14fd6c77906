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

namespace {

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::vector<std::string> superseded_template_contents(std::string_view name) {
  const auto current = default_template_content(name);
  if (!current) return {};
  // The earlier texts differ from the current ones only in these pieces: pages
  // without running head and foot; before that a fixed title, and dunning titles
  // whose level number read as a list item.
  const std::string plain_pages = replaced(
      *current, "#set page(margin: 2cm, header-ascent: 0%, header: [{{SEITENKOPF}}], footer: [{{SEITENFUSS}}])\r\n",
      "#set page(margin: 2cm)\r\n");
  if (plain_pages == *current) return {};
  if (name == "Rechnung")
    return {plain_pages,
            replaced(replaced(plain_pages, "[{{RECHNUNG_TITEL}}]", "[Rechnung]"), "{{STORNO_HINWEIS}}\r\n\r\n", "")};
  if (name == "Mahnung2") return {plain_pages, replaced(plain_pages, "[2\\. Mahnung]", "[2. Mahnung]")};
  if (name == "Mahnung3")
    return {plain_pages, replaced(plain_pages, "[3\\. und letzte Mahnung]", "[3. und letzte Mahnung]")};
  return {plain_pages};
}

}  // namespace velmoran::templates
