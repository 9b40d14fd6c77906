/*
 * Decodes, checks, repairs and cuts UTF-8 held in string views. Validation, repair and trimming go
 * through the one strict decoder and advance by the size it reports, which is at least 1, so their
 * loops always end. Counting and cutting only look for bytes that are not continuation bytes,
 * which is why they rely on valid text. The functions returning views point into the caller's text
 * and copy nothing.
 */
#include "text/utf8.hpp"

namespace velmoran::text {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

Scalar decode_at(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(pos);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  char32_t value = 0;
  // Only the second byte can have a narrower range than 0x80 to 0xBF; the lead byte decides it.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3, value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4, value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong below U+10000
    if (lead == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5 upwards
    // each count as one broken byte.
    return {U'\uFFFD', 1, false};
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (pos + k >= text.size()) return {U'\uFFFD', k, false};
    const unsigned char b = at(pos + k);
    // The offending byte is not consumed: E2 82 41 gives a broken part of size 2, and 41 is then
    // decoded as "A".
    if (k == 1 ? (b < lo || b > hi) : !is_continuation(b)) return {U'\uFFFD', k, false};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need, true};
}

bool is_valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Scalar s = decode_at(text, pos);
    if (!s.valid) return false;
    pos += s.size;
  }
  return true;
}

std::string repair(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Scalar s = decode_at(text, pos);
    if (s.valid)
      out.append(text.substr(pos, s.size));
    else
      out += kReplacement;
    pos += s.size;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Scalar s = decode_at(text, begin);
    if (!s.valid || !is_white_space(s.value)) break;
    begin += s.size;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Searches backwards for the lead byte, at most three bytes before the last one. For U+3000
    // (E3 80 80) it stops at E3.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const Scalar s = decode_at(text, start);
    // The decoded sequence must end exactly at `end`. A space followed by a stray 0x80 has size 1
    // instead of 2, so trimming stops there.
    if (!s.valid || s.size != end - start || !is_white_space(s.value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if (!is_continuation(static_cast<unsigned char>(c))) ++n;
  return n;
}

std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // `cut` indexes the first byte left out; if that is a continuation byte, the character is split
  // and goes entirely. "aü" cut to 2 bytes becomes "a".
  std::size_t cut = max_bytes;
  while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return text.substr(0, cut);
}

std::string_view last_scalars(std::string_view text, std::size_t n) {
  // Without this case the counter, which is raised before it is compared, would never equal 0 and
  // the whole text would come back.
  if (n == 0) return text.substr(text.size());
  std::size_t seen = 0;
  for (std::size_t pos = text.size(); pos > 0;) {
    --pos;
    if (!is_continuation(static_cast<unsigned char>(text[pos])) && ++seen == n) return text.substr(pos);
  }
  return text;
}

}  // namespace velmoran::text
