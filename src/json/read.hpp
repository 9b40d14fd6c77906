#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/describe.hpp"
#include "json/field.hpp"
#include "json/secret.hpp"
#include "json/value.hpp"

// Reading a JSON value into a typed value, with the refusal texts of the
// command surface. Numbers follow the parsed value's own sort: an unsigned
// integer, a negative integer, or a floating-point number (anything written with
// a fraction or exponent, even 5.0). Nothing is converted: no "5" for 5, no 1 for
// true.
namespace velmoran::json {

template <class T>
using Read = std::expected<T, std::string>;

template <class T>
struct Reader;

Read<std::string> read_text(const Args& v);
Read<std::int64_t> read_i64(const Args& v);
Read<std::int32_t> read_i32(const Args& v);
Read<std::uint8_t> read_u8(const Args& v);
Read<double> read_f64(const Args& v);
Read<bool> read_bool(const Args& v);
Read<std::vector<std::uint8_t>> read_bytes(const Args& v);

template <class T>
Read<T> read(const Args& v) {
  return Reader<T>::read(v);
}

template <>
struct Reader<std::string> {
  static Read<std::string> read(const Args& v) { return read_text(v); }
};
template <>
struct Reader<std::int64_t> {
  static Read<std::int64_t> read(const Args& v) { return read_i64(v); }
};
template <>
struct Reader<std::int32_t> {
  static Read<std::int32_t> read(const Args& v) { return read_i32(v); }
};
template <>
struct Reader<double> {
  static Read<double> read(const Args& v) { return read_f64(v); }
};
template <>
struct Reader<bool> {
  static Read<bool> read(const Args& v) { return read_bool(v); }
};
template <>
struct Reader<std::vector<std::uint8_t>> {
  static Read<std::vector<std::uint8_t>> read(const Args& v) { return read_bytes(v); }
};
template <>
struct Reader<SecretText> {
  static Read<SecretText> read(const Args& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return SecretText(v.get_ref<const std::string&>());
  }
};

// null is none; anything else is read as T.
template <class T>
struct Reader<std::optional<T>> {
  static Read<std::optional<T>> read(const Args& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Reader<T>::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
  }
};

// An enum sent as the exact name of one of its variants. E must provide
// `static constexpr std::array<std::string_view, N> names` through EnumNames<E>.
template <class E>
struct EnumNames;

template <class E>
requires requires { EnumNames<E>::names; }
struct Reader<E> {
  static Read<E> read(const Args& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    const auto& s = v.get_ref<const std::string&>();
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (s == names[i]) return static_cast<E>(i);
    return std::unexpected(unknown_variant(s, names));
  }
};

// A request record: from an object by key (members visited in byte order of
// their keys, unknown keys skipped, then the first absent required field in
// declared order reported), or from an array holding every field in order.
template <Record R>
struct Reader<R> {
  static constexpr std::size_t N = field_count_v<R>;

  static Read<R> read(const Args& v) {
    if (v.is_object()) return from_object(v);
    if (v.is_array()) return from_array(v);
    return std::unexpected(invalid_type(v, record_description(R::kName)));
  }

 private:
  template <class F>
  static std::optional<std::string> read_into(R& out, const F& f, const Args& value) {
    using M = typename F::member_type;
    auto r = Reader<M>::read(value);
    if (!r) return std::move(r.error());
    out.*(f.member) = std::move(*r);
    return std::nullopt;
  }

  static Read<R> from_object(const Args& v) {
    R out{};
    std::array<bool, N> seen{};
    constexpr auto fields = R::fields();
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      std::optional<std::string> failure;
      std::size_t index = 0;
      for_each_field(fields, [&](const auto& f) {
        if (f.key != key) {
          ++index;
          return true;
        }
        seen[index] = true;
        failure = read_into(out, f, it.value());
        return false;
      });
      if (failure) return std::unexpected(std::move(*failure));
    }
    std::optional<std::string> missing;
    std::size_t index = 0;
    for_each_field(fields, [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::member_type;
      if (!seen[index++] && !is_optional_v<M>) {
        missing = missing_field(f.key);
        return false;
      }
      return true;
    });
    if (missing) return std::unexpected(std::move(*missing));
    return out;
  }

  static Read<R> from_array(const Args& v) {
    R out{};
    constexpr auto fields = R::fields();
    std::optional<std::string> failure;
    std::size_t index = 0;
    for_each_field(fields, [&](const auto& f) {
      if (v.size() == index) {
        failure = invalid_length(index, record_array_description(R::kName, N));
        return false;
      }
      failure = read_into(out, f, v[index++]);
      return !failure;
    });
    if (failure) return std::unexpected(std::move(*failure));
    if (v.size() > N) return std::unexpected(invalid_length(v.size(), kFewerElements));
    return out;
  }
};

}  // namespace velmoran::json
