#include "commands/logo/logo.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::logo {

Status upload_logo(db::DatabaseState&, const std::vector<std::uint8_t>&, const std::string&, const std::string&) {
  return not_implemented();
}
Result<std::optional<records::PraxisLogo>> get_logo(db::DatabaseState&) { return not_implemented(); }
Result<std::optional<std::string>> get_logo_base64(db::DatabaseState&) { return not_implemented(); }
Status delete_logo(db::DatabaseState&) { return not_implemented(); }

}  // namespace velmoran::commands::logo
