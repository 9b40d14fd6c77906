#include "text/fold.hpp"

#include "text/utf8.hpp"

namespace velmoran::text {

namespace {

// The lower-case letter of `c`, or `c` itself. ß and ẞ are handled by the caller.
char32_t lower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // À..Þ without ×
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return 'i';              // İ
    if (c == 0x178) return 0xFF;             // Ÿ
    if (c == 0x17F) return 's';              // ſ
    if (c == 0x131 || c == 0x138) return c;  // ı, ĸ have no pair
    // Pairs upper/lower: even/odd up to U+0137 and from U+014A, odd/even in between and from U+0179.
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_upper) return c % 2 == 1 ? c + 1 : c;
    return c % 2 == 0 ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Α..Ω
  if (c == 0x3C2) return 0x3C3;                                 // final ς as σ
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;                // Ѐ..Џ
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string search_fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte);
      ++pos;
      continue;
    }
    const Scalar s = decode_at(text, pos);
    pos += s.size;
    if (s.value == 0xDF || s.value == 0x1E9E)
      out += "ss";
    else
      append_utf8(out, lower(s.value));
  }
  return out;
}

}  // namespace velmoran::text
