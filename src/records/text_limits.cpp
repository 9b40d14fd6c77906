/*
 * Looks up how long a text may be and words the refusal when it is longer. The embedded JSON is
 * parsed into one table on first use, and later lookups only read it. Limits count scalars, so a
 * byte comparison settles short texts and only the rest are counted.
 */
#include "records/text_limits.hpp"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "host/embedded_file.hpp"
#include "text/utf8.hpp"

namespace velmoran::records {

namespace {

using LimitTable = std::map<std::pair<std::string, std::string>, std::size_t, std::less<>>;

// The static initialiser runs once, even when several threads call at the same time. A pair that
// occurs twice keeps the limit read last.
const LimitTable& limit_table() {
  static const LimitTable table = [] {
    LimitTable out;
    for (const auto& f : embedded::text_limits()) {
      const auto parsed = nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(f.data), f.size));
      for (const auto& [owner, keys] : parsed.items())
        for (const auto& [key, limit] : keys.items()) out[{owner, key}] = limit.get<std::size_t>();
    }
    return out;
  }();
  return table;
}

// The pointer leads into the static table and stays valid, since nothing changes the table once it
// is built.
const std::size_t* find_limit(std::string_view owner, std::string_view key) {
  const auto& table = limit_table();
  const auto it = table.find(std::pair{std::string(owner), std::string(key)});
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

std::size_t text_limit(std::string_view owner, std::string_view key) {
  const auto* limit = find_limit(owner, key);
  return limit ? *limit : kDefaultTextLimit;
}

bool has_text_limit(std::string_view owner, std::string_view key) { return find_limit(owner, key) != nullptr; }

std::optional<std::string> overlong_text(std::string_view owner, std::string_view key, std::string_view text) {
  const std::size_t limit = text_limit(owner, key);
  // No text of at most `limit` bytes has more scalars than that: most are never counted.
  if (text.size() <= limit) return std::nullopt;
  // With a limit of 5, "Müller" has 7 bytes and 6 scalars and is refused, while "Mülle" has 6
  // bytes but 5 scalars and passes.
  const std::size_t count = text::scalar_count(text);
  if (count <= limit) return std::nullopt;
  return fmt::format("Der Text „{}“ ist zu lang: {} Zeichen, erlaubt sind höchstens {}.", key, count, limit);
}

}  // namespace velmoran::records
