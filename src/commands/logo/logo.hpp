#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/documents.hpp"

// Command bodies of the practice logo.
namespace velmoran::commands::logo {

Status upload_logo(db::DatabaseState& db, const std::vector<std::uint8_t>& image_data, const std::string& filename,
                   const std::string& mime_type);
Result<std::optional<records::PraxisLogo>> get_logo(db::DatabaseState& db);
// "data:<type>;base64,<bytes>", or none without a stored logo.
Result<std::optional<std::string>> get_logo_base64(db::DatabaseState& db);
Status delete_logo(db::DatabaseState& db);

}  // namespace velmoran::commands::logo
