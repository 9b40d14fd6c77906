/*
 * Wraps a text in double quotes, going byte by byte: a short escape where one exists, a
 * hexadecimal one for other control characters, and the byte itself otherwise.
 */
#include "text/quote.hpp"

#include <charconv>

namespace velmoran::text {

std::string debug_quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (char c : s) {
    // Where char is signed, the bytes of a multi-byte sequence are negative and would pass for
    // control characters below 0x20.
    const auto u = static_cast<unsigned char>(c);
    std::string_view escape;
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      case '\0':
        escape = "\\0";
        break;
      default:
        break;
    }
    if (!escape.empty()) {
      out.append(escape);
    } else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      auto r = std::to_chars(hex, hex + sizeof hex, u, 16);
      out.append("\\u{").append(hex, r.ptr).push_back('}');
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace velmoran::text
