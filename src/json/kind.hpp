#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "json/field.hpp"
#include "json/secret.hpp"
#include "json/value.hpp"

// The name of an argument or reply kind as the command catalogue writes it:
// "text", "i64", "optional i64", "bytes", "list of Patient", "null", …
namespace velmoran::json {

// Names of kinds not known below (an enum read by its variant names).
template <class T>
struct KindName;

template <class T>
std::string kind_name() {
  if constexpr (std::is_void_v<T>)
    return "null";
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SecretText>)
    return "text";
  else if constexpr (std::is_same_v<T, bool>)
    return "boolean";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, double>)
    return "double";
  else if constexpr (std::is_same_v<T, Args>)
    return "json";
  else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>)
    return "bytes";
  else if constexpr (is_written_v<T>)
    return kind_name<typename T::kind>();
  else if constexpr (is_optional_v<T>)
    return "optional " + kind_name<typename T::value_type>();
  else if constexpr (is_vector<T>::value)
    return "list of " + kind_name<typename T::value_type>();
  else if constexpr (Record<T>)
    return std::string(T::kName);
  else
    return KindName<T>::get();
}

}  // namespace velmoran::json
