/*
 * Handles UTF-8 text that may be broken, without ever reading past its end. `valid_length` is the
 * base: it checks one sequence and reports either its length or how many bytes to skip, and
 * `decode_lossy` and `trim` step through the text with it. Counting and cutting from the end look
 * only at lead bytes and so rely on valid input. The functions that return a view point into the
 * caller's text.
 */
#include "transcribe/utf8.hpp"

#include <cstdint>

namespace velmoran::transcribe::utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid sequence at `pos`, or 0 with `bad` set to the length of the
// maximal invalid subpart (at least 1).
std::size_t valid_length(std::string_view s, std::size_t pos, std::size_t& bad) {
  auto at = [&](std::size_t i) -> unsigned char { return static_cast<unsigned char>(s[i]); };
  unsigned char c = at(pos);
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    // After 0xE0 a lower second byte would be overlong; after 0xED a higher one would encode a
    // surrogate, U+D800 to U+DFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    // After 0xF0 a lower second byte would be overlong; after 0xF4 a higher one would pass
    // U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    // Cut off at the end: E2 82 alone leaves `bad` at 2, so both bytes become one replacement
    // character.
    if (pos + k >= s.size()) return 0;
    unsigned char b = at(pos + k);
    bool ok = k == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) return 0;
    bad = k + 1;
  }
  return need;
}

// `len` must come from `valid_length`; nothing is checked here. E2 82 AC gives 0x20AC.
std::uint32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
  auto b = [&](std::size_t i) -> std::uint32_t { return static_cast<unsigned char>(s[pos + i]); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: a single bad byte grows into three.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t bad;
    std::size_t len = valid_length(bytes, pos, bad);
    if (len == 0) {
      out += kReplacement;
      // `bad` is at least 1, so the loop always advances.
      pos += bad;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t bad;
    std::size_t len = valid_length(text, begin, bad);
    if (len == 0 || !is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over at most three continuation bytes to the possible start of the last
    // character.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t bad;
    std::size_t len = valid_length(text, start, bad);
    // The sequence must end exactly at `end`. For 61 C2 A0, start is 1 and the length 2, so the
    // no-break space goes and "a" stays.
    if (len != end - start || !is_white_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if (!is_continuation(static_cast<unsigned char>(c))) ++n;
  return n;
}

std::string_view last_scalars(std::string_view text, std::size_t n) {
  // Without this, `seen` would never equal 0 and the whole text would come back.
  if (n == 0) return text.substr(text.size());
  std::size_t seen = 0;
  std::size_t pos = text.size();
  while (pos > 0) {
    --pos;
    // Counts only lead bytes: for "aüb" and n = 2 it passes the second byte of "ü" and stops at
    // its first.
    if (!is_continuation(static_cast<unsigned char>(text[pos])) && ++seen == n) return text.substr(pos);
  }
  return text;
}

}  // namespace velmoran::transcribe::utf8
