/*
 * Converts an invoice status to and from its stored word through one table, indexed by the enum's
 * value.
 */
#include "commands/shared/rechnung_status.hpp"

#include <array>

namespace velmoran::commands::shared {

namespace {
// The order must match RechnungStatus: "bezahlt" at index 2 parses to Bezahlt and is written back
// from it.
constexpr std::array<std::string_view, 4> kWords = {"entwurf", "versendet", "bezahlt", "storniert"};
}

std::expected<RechnungStatus, std::string> parse_rechnung_status(std::string_view text) {
  for (std::size_t i = 0; i < kWords.size(); ++i)
    if (text == kWords[i]) return static_cast<RechnungStatus>(i);
  return std::unexpected("Unknown RechnungStatus: " + std::string(text));
}

std::string_view to_string(RechnungStatus status) { return kWords[static_cast<std::size_t>(status)]; }

}  // namespace velmoran::commands::shared
