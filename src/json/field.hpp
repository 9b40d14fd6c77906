#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Records describe themselves once, as a name and an ordered list of fields; the
// readers and writers are driven by that list, so the declared order is the
// order of the array form, of the missing-field search and of written members.
namespace velmoran::json {

template <class R, class M>
struct Field {
  using record_type = R;
  using member_type = M;
  std::string_view key;
  M R::*member;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member};
}

// The fields of a base record, as fields of a record derived from it.
template <class D, class... B, class... M>
constexpr auto rebase(const std::tuple<Field<B, M>...>& fields) {
  return std::apply([](const auto&... f) { return std::tuple{Field<D, M>{f.key, f.member}...}; }, fields);
}

// The fields of a reply record that is its request record `Base` with the
// row's id in front.
template <class R, class Base>
constexpr auto id_then_fields_of(std::int64_t R::*id) {
  return std::tuple_cat(std::tuple{field("id", id)}, rebase<R>(Base::fields()));
}

// A record: `static constexpr std::string_view kName` and
// `static constexpr auto fields()` returning a tuple of Field.
template <class T>
concept Record = requires {
  { T::kName } -> std::convertible_to<std::string_view>;
  T::fields();
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <Record R>
inline constexpr std::size_t field_count_v = std::tuple_size_v<decltype(R::fields())>;

// Calls f(field) for each field in declared order while f returns true.
template <class Tuple, class F>
constexpr bool for_each_field(const Tuple& fields, F&& f) {
  return std::apply([&](const auto&... each) { return (f(each) && ...); }, fields);
}

}  // namespace velmoran::json
