/*
 * Reduces text to a form in which case, accents and some special letters no longer count. Both
 * public functions run the same pass and differ only in the predicate that says which characters
 * to keep. The text is split at U+0000 and each piece is folded by itself; pure ASCII pieces skip
 * GLib.
 */
#include "text/fold.hpp"

#include <glib.h>

#include <memory>

#include "text/utf8.hpp"

namespace velmoran::text {

namespace {

// Lower-case letters that no decomposition takes to a base letter.
std::string_view base_letters(gunichar c) {
  // Expects a letter already in lower case. An empty result tells the caller to write the
  // character itself.
  switch (c) {
    case 0xDF:  // ß
      return "ss";
    case 0x3C2:  // final ς
      return "σ";
    case 0x131:  // dotless ı
      return "i";
    case 0x142:  // ł
      return "l";
    case 0xF8:  // ø
      return "o";
    case 0x111:  // đ
    case 0xF0:   // ð
      return "d";
    case 0x127:  // ħ
      return "h";
    case 0x167:  // ŧ
      return "t";
    case 0xE6:  // æ
      return "ae";
    case 0x153:  // œ
      return "oe";
    case 0xFE:  // þ
      return "th";
    default:
      return {};
  }
}

bool is_mark(gunichar c) {
  const GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK;
}

bool is_phone_separator(gunichar c) {
  // U+2212, the minus sign, is a mathematical symbol in Unicode and not dash punctuation, so it is
  // named separately.
  return is_white_space(c) || g_unichar_type(c) == G_UNICODE_DASH_PUNCTUATION || c == 0x2212 || c == '/' || c == '.' ||
         c == '(' || c == ')';
}

template <class Keep>
void fold_piece(std::string_view text, Keep keep, std::string& out) {
  bool plain = true;
  for (const char ch : text) plain = plain && static_cast<unsigned char>(ch) < 0x80;
  if (plain) {  // ASCII: nothing decomposes
    for (const char ch : text) {
      if (!keep(static_cast<unsigned char>(ch))) continue;
      out += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 0x20) : ch;
    }
    return;
  }
  // GLib returns null for ill-formed UTF-8, so broken bytes are replaced before normalising.
  const std::string valid = repair(text);
  const std::unique_ptr<gchar, decltype(&g_free)> decomposed(
      g_utf8_normalize(valid.data(), static_cast<gssize>(valid.size()), G_NORMALIZE_NFKD), g_free);
  if (!decomposed) return;  // cannot happen for valid text
  for (const gchar* p = decomposed.get(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // The predicate sees decomposed characters: a full-width slash arrives here as '/' and is
    // dropped from a phone number.
    if (is_mark(c) || !keep(c)) continue;
    // Lower case comes before the letter table, which holds small letters only: Æ becomes æ and
    // then "ae".
    const gunichar lower = g_unichar_tolower(c);
    if (const auto base = base_letters(lower); !base.empty()) {
      out += base;
      continue;
    }
    // GLib writes at most six bytes and no terminator, so the returned length decides how much is
    // appended.
    char bytes[6];
    out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(lower, bytes)));
  }
}

// GLib's normalisation ends at U+0000, so the text is folded between them.
template <class Keep>
std::string fold(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    // Without a U+0000 left, substr takes the whole rest. The zero itself is written without
    // asking the predicate.
    const std::size_t nul = text.find('\0');
    fold_piece(text.substr(0, nul), keep, out);
    if (nul == std::string_view::npos) return out;
    out += '\0';
    text.remove_prefix(nul + 1);
  }
}

}  // namespace

std::string search_fold(std::string_view text) {
  return fold(text, [](gunichar) { return true; });
}

std::string phone_fold(std::string_view text) {
  return fold(text, [](gunichar c) { return !is_phone_separator(c); });
}

}  // namespace velmoran::text
