#pragma once
#include <nlohmann/json.hpp>

namespace velmoran::json {

// A call's arguments as the bridge parsed them. Objects keep their members in
// ascending byte order of the keys, which is the order record readers visit them.
using Args = nlohmann::json;

// A reply as the page receives it. Objects keep their members in the order they
// were written, so records come out in their declared field order.
using Value = nlohmann::ordered_json;

}  // namespace velmoran::json
