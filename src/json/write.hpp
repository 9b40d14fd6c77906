#pragma once
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/field.hpp"
#include "json/value.hpp"

// Writing typed values as reply JSON: every member of a record is written, in
// its declared order; an absent optional value is null; a double that is not
// finite is null.
namespace velmoran::json {

template <class T>
struct Writer;

template <class T>
Value write(const T& v) {
  return Writer<T>::write(v);
}

template <>
struct Writer<std::string> {
  static Value write(const std::string& s) { return Value(s); }
};
template <>
struct Writer<bool> {
  static Value write(bool b) { return Value(b); }
};
template <std::integral I>
requires(!std::same_as<I, bool>) struct Writer<I> {
  static Value write(I i) { return Value(i); }
};
template <>
struct Writer<double> {
  static Value write(double d) { return std::isfinite(d) ? Value(d) : Value(nullptr); }
};
// A value the body built itself, written unchanged (its objects in key order).
template <>
struct Writer<Args> {
  static Value write(const Args& v) { return Value(v); }
};
template <class T>
struct Writer<std::optional<T>> {
  static Value write(const std::optional<T>& o) { return o ? Writer<T>::write(*o) : Value(nullptr); }
};
template <class T>
struct Writer<std::vector<T>> {
  static Value write(const std::vector<T>& list) {
    Value out = Value::array();
    auto& items = out.get_ref<Value::array_t&>();
    items.reserve(list.size());
    for (const auto& each : list) items.push_back(Writer<T>::write(each));
    return out;
  }
};
template <class E>
struct EnumNames;
template <class E>
requires requires { EnumNames<E>::names; }
struct Writer<E> {
  static Value write(E e) { return Value(std::string(EnumNames<E>::names[static_cast<std::size_t>(e)])); }
};
// Whether no two fields of a record share a key.
template <class Tuple>
constexpr bool distinct_keys(const Tuple& fields) {
  return std::apply(
      [](const auto&... f) {
        const std::string_view keys[] = {f.key...};
        for (std::size_t i = 0; i < sizeof...(f); ++i)
          for (std::size_t j = i + 1; j < sizeof...(f); ++j)
            if (keys[i] == keys[j]) return false;
        return true;
      },
      fields);
}

// The members of `object`, an object, with room for R's fields: R's keys are
// distinct, so each member is appended in place, and a large list of records is
// written without looking up a key or growing an object. (ordered_map is its
// vector of members; its own emplace would search the keys.)
template <Record R>
Value::object_t::Container& record_members(Value& object) {
  static_assert(distinct_keys(R::fields()), "a record's keys are distinct");
  auto& members = static_cast<Value::object_t::Container&>(object.get_ref<Value::object_t&>());
  members.reserve(field_count_v<R>);
  return members;
}

template <Record R>
struct Writer<R> {
  static Value write(const R& r) {
    Value out = Value::object();
    auto& members = record_members<R>(out);
    for_each_field(R::fields(), [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::member_type;
      members.emplace_back(std::string(f.key), Writer<M>::write(r.*(f.member)));
      return true;
    });
    return out;
  }
};

}  // namespace velmoran::json
