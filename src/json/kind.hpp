#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/field.hpp"
#include "json/secret.hpp"
#include "json/value.hpp"

// The name of an argument or reply kind as the command catalogue writes it:
// "text", "i64", "optional i64", "bytes", "list of Patient", "null", …
namespace velmoran::json {

template <class T>
struct KindName;

template <class T>
std::string kind_name() {
  return KindName<T>::get();
}

template <>
struct KindName<void> {
  static std::string get() { return "null"; }
};
template <>
struct KindName<std::string> {
  static std::string get() { return "text"; }
};
template <>
struct KindName<SecretText> {
  static std::string get() { return "text"; }
};
template <>
struct KindName<bool> {
  static std::string get() { return "boolean"; }
};
template <>
struct KindName<std::int64_t> {
  static std::string get() { return "i64"; }
};
template <>
struct KindName<std::int32_t> {
  static std::string get() { return "i32"; }
};
template <>
struct KindName<std::uint64_t> {
  static std::string get() { return "u64"; }
};
template <>
struct KindName<double> {
  static std::string get() { return "double"; }
};
template <>
struct KindName<Args> {
  static std::string get() { return "json"; }
};
template <>
struct KindName<std::vector<std::uint8_t>> {
  static std::string get() { return "bytes"; }
};
template <class T>
struct KindName<std::optional<T>> {
  static std::string get() { return "optional " + KindName<T>::get(); }
};
template <class T>
struct KindName<std::vector<T>> {
  static std::string get() { return "list of " + KindName<T>::get(); }
};
template <Record R>
struct KindName<R> {
  static std::string get() { return std::string(R::kName); }
};

}  // namespace velmoran::json
