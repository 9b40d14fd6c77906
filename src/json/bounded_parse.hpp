#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmoran::json {

// How deep a call's arguments may nest. Copying, comparing and reading a value
// recurse once per level, so a deeper value would overflow the stack.
inline constexpr int kMaxArgumentDepth = 128;

// A call as a transport receives it: `["name", {args}]` or `{"cmd": …, "args": {…}}`,
// the arguments one level inside the envelope.
struct BoundedCall {
  nlohmann::json value;  // discarded (is_discarded) when the text is not JSON
  bool too_deep = false;
  std::string deep_key;  // the argument whose value nests too deep ("args" when unknown)
};

// Parses without recursion; a value nesting deeper than kMaxArgumentDepth inside
// the arguments is left out of `value` and reported, never built.
BoundedCall parse_bounded_call(std::string_view text);

}  // namespace velmoran::json
