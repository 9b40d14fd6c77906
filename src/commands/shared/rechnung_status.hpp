#pragma once
#include <expected>
#include <string>
#include <string_view>

// The status of an invoice, read from and written as its four words.
namespace velmoran::commands::shared {

enum class RechnungStatus { Entwurf, Versendet, Bezahlt, Storniert };

// Exact, case-sensitive match of all bytes; anything else (also "gemahnt", which
// is only ever displayed) fails with "Unknown RechnungStatus: " and the text.
std::expected<RechnungStatus, std::string> parse_rechnung_status(std::string_view text);
std::string_view to_string(RechnungStatus status);

}  // namespace velmoran::commands::shared
