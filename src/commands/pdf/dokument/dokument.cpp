#include "commands/pdf/dokument/dokument.hpp"

#include <cwctype>
#include <locale>

#include "commands/pdf/export_file.hpp"
#include "pdf/dokument.hpp"
#include "pdf/loaders.hpp"

namespace velmoran::commands::pdf::dokument {

namespace {

// The code point at the front of `s` and its length in bytes; an invalid sequence
// is one byte with no code point.
std::pair<std::optional<char32_t>, std::size_t> next_code_point(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  const std::size_t len = b0 >= 0xF0 && b0 < 0xF5 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (len == 0 || len > 4 || s.size() < len) return {std::nullopt, 1};
  char32_t cp = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {std::nullopt, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {std::nullopt, 1};
  return {cp, len};
}

// Unicode letters and digits by the C.UTF-8 locale's classes (ASCII only where
// that locale is missing).
bool letter_or_digit(char32_t cp) {
  static const std::optional<std::locale> utf8 = []() -> std::optional<std::locale> {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }();
  if (cp < 0x80 || !utf8) return cp < 0x80 && std::isalnum(static_cast<char>(cp), std::locale::classic());
  return std::isalnum(static_cast<wchar_t>(cp), *utf8);
}

}  // namespace

std::string sanitize_export_filename(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto [cp, len] = next_code_point(text);
    if (cp && (*cp == ' ' || letter_or_digit(*cp)))
      out.append(text.substr(0, len));
    else
      out.push_back('_');
    text.remove_prefix(len);
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

Result<std::vector<std::string>> generate_dokument_svg(db::DatabaseState& db, std::int64_t dokument_id) {
  auto data = velmoran::pdf::load_dokument_render_data(db, dokument_id);
  if (!data) return std::unexpected(data.error());
  return velmoran::pdf::render_dokument_svg(*data);
}

Result<std::string> export_dokument_pdf(host::Application&, db::DatabaseState& db, std::int64_t dokument_id) {
  auto data = velmoran::pdf::load_dokument_render_data(db, dokument_id);
  if (!data) return std::unexpected(data.error());
  auto pdf = velmoran::pdf::render_dokument_pdf(*data);
  if (!pdf) return std::unexpected(pdf.error());
  const auto& d = data->dokument;
  return write_export("Dokumente",
                      "Dokument_" + sanitize_number_for_filename(d.datum) + "_" + sanitize_export_filename(d.betreff) +
                          ".pdf",
                      *pdf);
}

}  // namespace velmoran::commands::pdf::dokument
