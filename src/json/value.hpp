#pragma once
#include <type_traits>

#include <nlohmann/json.hpp>

namespace velmoran::json {

// A call's arguments as the bridge parsed them. Objects keep their members in
// ascending byte order of the keys, which is the order record readers visit them.
using Args = nlohmann::json;

// A reply as the page receives it. Objects keep their members in the order they
// were written, so records come out in their declared field order.
using Value = nlohmann::ordered_json;

// A reply of kind T already in its written form, as a long list written row by
// row while it was read: handed on as it is, never written again.
template <class T>
struct Written {
  using kind = T;
  Value value;
};

template <class T>
struct is_written : std::false_type {};
template <class T>
struct is_written<Written<T>> : std::true_type {};
template <class T>
inline constexpr bool is_written_v = is_written<T>::value;

}  // namespace velmoran::json
