#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "json/secret.hpp"
#include "records/maintenance.hpp"

namespace velmoran::host {
class Application;
}

// The support ticket: the user's description and a fresh diagnostics archive,
// sent to the support service, which answers with the ticket number.
namespace velmoran::commands::support {

inline constexpr std::string_view kTarget = "velmoran_lib::commands::support";
// Keys of app_settings.
inline constexpr std::string_view kApiKeySetting = "support_api_key";
inline constexpr std::string_view kBaseUrlSetting = "support_service_base_url";

struct SupportSettings {
  std::optional<json::SecretText> api_key;
  std::optional<std::string> base_url;  // without the trailing slash
};

// Both settings under one hold of the lock; a missing row is an absent value.
// Test builds take VELMORAN_TEST_SUPPORT_URL and VELMORAN_TEST_SUPPORT_API_KEY,
// when set, in place of the rows (a service fixture on the loopback address); a
// release build never does.
Result<SupportSettings> read_support_settings(db::DatabaseState& db);

// The reason phrase of `status` (host::http_reason_phrase), or "<unknown status code>".
std::string_view reason_phrase(long status);
// A reply body as text: a byte-order mark first, else the content type's charset,
// else UTF-8; undecodable sequences become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);
// The ticket number of a 2xx reply body: exactly one JSON object with one integer `id`.
std::expected<std::int64_t, std::string> parse_ticket_id(std::string_view body);

Result<records::SupportTicketResult> submit_support_ticket(host::Application& app, db::DatabaseState& db,
                                                           const std::string& description);

}  // namespace velmoran::commands::support
