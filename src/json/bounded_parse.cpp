#include "json/bounded_parse.hpp"

namespace velmoran::json {

BoundedCall parse_bounded_call(std::string_view text) {
  BoundedCall out;
  std::string last_key;
  // Depth as the parser counts it: the envelope's members are at 1, the
  // arguments' members at 2.
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::key && depth == 2) last_key = parsed.is_string() ? parsed.get<std::string>() : std::string();
    if ((event == E::object_start || event == E::array_start) && depth > kMaxArgumentDepth) {
      if (!out.too_deep) out.deep_key = last_key.empty() ? "args" : last_key;
      out.too_deep = true;
      return false;
    }
    return true;
  };
  out.value = nlohmann::json::parse(text.begin(), text.end(), callback, false);
  return out;
}

}  // namespace velmoran::json
