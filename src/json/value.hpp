#pragma once
#include <cstdint>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace velmoran::json {

// A call's arguments as the bridge parsed them. Objects keep their members in
// ascending byte order of the keys, which is the order record readers visit them.
using Args = nlohmann::json;

// A reply as the page receives it. Objects keep their members in the order they
// were written, so records come out in their declared field order.
using Value = nlohmann::ordered_json;

// A value already written as its JSON text, carried as binary of this subtype,
// which no reader builds: json::dump copies its bytes as they are.
inline constexpr std::uint8_t kWrittenTextSubtype = 'W';

inline Value written_text(std::string_view text) {
  return Value::binary(Value::binary_t::container_type(text.begin(), text.end()), kWrittenTextSubtype);
}

// A reply of kind T already in its written form, as a long list written row by
// row while it was read (its text, as written_text): handed on as it is, never
// written again.
template <class T>
struct Written {
  using kind = T;
  Value value;
  std::size_t items = 0;  // a list's length
};

template <class T>
struct is_written : std::false_type {};
template <class T>
struct is_written<Written<T>> : std::true_type {};
template <class T>
inline constexpr bool is_written_v = is_written<T>::value;

}  // namespace velmoran::json
