#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/documents.hpp"

// Command bodies of the practice logo.
namespace velmoran::commands::logo {

// The largest logo accepted: far above any letterhead image, small enough that the
// bytes (sent as one JSON number per byte) stay manageable for the page.
inline constexpr std::size_t kMaxLogoBytes = 5 * 1024 * 1024;

// Refuses a type outside the four image types, an oversized image, and bytes that
// are not an image of the type sent (every document with the logo would then fail
// to typeset).
Status check_logo(std::span<const std::uint8_t> image_data, const std::string& mime_type);

Status upload_logo(db::DatabaseState& db, const std::vector<std::uint8_t>& image_data, const std::string& filename,
                   const std::string& mime_type);
Result<std::optional<records::PraxisLogo>> get_logo(db::DatabaseState& db);
// "data:<type>;base64,<bytes>", or none without a stored logo.
Result<std::optional<std::string>> get_logo_base64(db::DatabaseState& db);
Status delete_logo(db::DatabaseState& db);

}  // namespace velmoran::commands::logo
