#pragma once
// HTTP's status codes as text.
#include <optional>
#include <string_view>

namespace velmoran::host {

// The reason phrase RFC 9110 (and RFC 6585 for 431) gives `status`; nothing for a
// code they do not name.
std::optional<std::string_view> http_reason_phrase(long status);

}  // namespace velmoran::host
