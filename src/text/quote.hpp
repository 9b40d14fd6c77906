#pragma once
#include <string>
#include <string_view>

namespace velmoran::text {

// A text in double quotes with quotes, backslashes and control characters escaped
// (\n, \r, \t, \0, others as \u{hex}), the way refusal and typesetter messages show strings.
std::string debug_quoted(std::string_view s);

}  // namespace velmoran::text
