#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The longest text a request may carry in each field, counted in Unicode scalar
// values (what the page counts as characters). The table is
// src/records/text_limits.json, compiled in; the page reads the same file, so
// both refuse the same texts. A field is named by its owner (a request record's
// name, or the command of a bare argument) and its JSON key.
namespace velmoran::records {

// For a field the table lacks: generous, and still bounded.
inline constexpr std::size_t kDefaultTextLimit = 10000;

std::size_t text_limit(std::string_view owner, std::string_view key);

// The German refusal of `text` when it is longer than the limit of its field, else nothing.
std::optional<std::string> overlong_text(std::string_view owner, std::string_view key, std::string_view text);

// Whether the table names the field (a field it lacks falls back to kDefaultTextLimit).
bool has_text_limit(std::string_view owner, std::string_view key);

}  // namespace velmoran::records
