/*
 * Turns stored values into pieces of Typst source that the document fillers place in their
 * templates. replace_placeholder inserts a value exactly as given, so whoever builds the value has
 * to escape it first: escape_markup for text set in markup, escape_string_literal for text between
 * double quotes. The header and bank blocks combine the two and leave out optional fields that are
 * not filled. Nothing here keeps state or reports an error; a date or amount that cannot be
 * converted falls back to a plainer form.
 */
#include "typeset/fill.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "records/money.hpp"

namespace velmoran::typeset {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Januar",    "Februar", "März",     "April",
                                                      "Mai",       "Juni",    "Juli",     "August",
                                                      "September", "Oktober", "November", "Dezember"};

// The four ranges leave out letters, digits, the space and control characters. Bytes of a
// multi-byte UTF-8 character lie outside them whether char is signed or not, so escape_markup
// never splits an umlaut with a backslash.
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// An unsigned decimal with an optional leading "+": digits only, no overflow.
template <class U>
std::optional<U> parse_unsigned(std::string_view s) {
  // std::from_chars accepts no leading plus, so one is removed here; a second one fails the digit
  // check below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  U value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Digits alone can still overflow: 4294967296 for a 32-bit U ends here with no value.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// IBAN and BIC are set as raw text; a string literal keeps every character of
// them literal, where backquotes would end at a backquote in the data.
std::string raw_text(const std::string& value) { return "#raw(\"" + escape_string_literal(value) + "\")"; }

}  // namespace

std::string replace_placeholder(std::string_view text, std::string_view placeholder, std::string_view value) {
  // find would report an empty placeholder at the same position forever, and the loop below would
  // never end.
  if (placeholder.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(placeholder, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(value);
    // The search goes on behind the placeholder in the source text, so an inserted value is never
    // searched, even if it contains the placeholder itself.
    pos = hit + placeholder.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    // "15. Januar" becomes "15\. Januar", and "{{" becomes "\{\{", which no later replacement
    // finds.
    if (is_ascii_punctuation(c)) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escape_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string format_german_date(std::string_view date) {
  const std::size_t first = date.find('-');
  if (first == std::string_view::npos) return std::string(date);
  const std::string_view year = date.substr(0, first);
  const std::string_view rest = date.substr(first + 1);
  const std::size_t second = rest.find('-');
  if (second == std::string_view::npos) return std::string(date);
  const auto month = parse_unsigned<std::uint64_t>(rest.substr(0, second));
  const auto day = parse_unsigned<std::uint32_t>(rest.substr(second + 1));
  // The month must be checked before it indexes kMonths. "2024-13-01" comes back unchanged, as
  // does "2024-01-15T10", whose day part is not all digits; "2024-01-05" becomes "5. Januar 2024",
  // the leading zero lost in parsing.
  if (!month || !day || *month < 1 || *month > 12) return std::string(date);
  return fmt::format("{}. {} {}", *day, kMonths[*month - 1], year);
}

std::string format_amount(double value) {
  // Cents half away from zero, the rounding every stored amount and total has.
  if (const auto cents = records::to_cents(value)) return records::format_cents(*cents);
  // Reached only when the value has no cent amount; fmt can print any double, infinities and NaN
  // included.
  return fmt::format("{:.2f}", value);
}

std::string_view logo_extension(std::string_view mime_type) {
  if (mime_type == "image/svg+xml") return "svg";
  if (mime_type == "image/jpeg") return "jpg";
  if (mime_type == "image/gif") return "gif";
  return "png";
}

std::string logo_file_name(std::string_view extension) { return fmt::format("praxis_logo.{}", extension); }

std::string logo_block(const std::optional<std::string>& logo_file) {
  if (!logo_file) return {};
  // The name stands inside a string literal in a function call, so it needs the string escaping
  // and not the markup one.
  return fmt::format("#image(\"{}\", width: 3cm)", escape_string_literal(*logo_file));
}

std::string praxis_header(const std::optional<records::PraxisStammdaten>& praxis, bool with_steuernummer) {
  if (!praxis) return {};
  const auto& p = *praxis;
  // This asterisk opens the bold run that the one after the owner's name closes, so title and name
  // are bold together. A backslash before a line end is Typst's forced line break, and each line
  // of the block ends with one.
  std::string out = "*";
  if (filled(p.titel)) out += escape_markup(*p.titel) + " ";
  out += escape_markup(p.inhaber) + "*\\\n";
  out += escape_markup(p.praxisname) + "\\\n";
  out += escape_markup(p.strasse) + "\\\n";
  out += escape_markup(p.plz) + " " + escape_markup(p.ort) + "\\\n";
  if (filled(p.telefon)) out += "Tel.: " + escape_markup(*p.telefon) + "\\\n";
  // The address gets the full escaping, too: it is typed data like any other.
  if (filled(p.email)) out += "E-Mail: " + escape_markup(*p.email) + "\\\n";
  if (with_steuernummer && filled(p.steuernummer)) out += "Steuernr.: " + escape_markup(*p.steuernummer) + "\\\n";
  return out;
}

std::string bank_details(const std::optional<records::PraxisStammdaten>& praxis, std::string_view space_above) {
  if (!praxis || !(filled(praxis->bank_name) || filled(praxis->bank_iban) || filled(praxis->bank_bic))) return {};
  // The length goes into the markup unescaped, so it has to be a valid Typst length such as 0.5cm
  // and not stored data.
  std::string out = fmt::format("\n#v({})\n\n*Bankverbindung:*\n\n", space_above);
  if (filled(praxis->bank_name)) out += "Bank: " + escape_markup(*praxis->bank_name) + "\\\n";
  if (filled(praxis->bank_iban)) out += "IBAN: " + raw_text(*praxis->bank_iban) + "\\\n";
  if (filled(praxis->bank_bic)) out += "BIC: " + raw_text(*praxis->bank_bic) + "\\\n";
  return out;
}

}  // namespace velmoran::typeset
