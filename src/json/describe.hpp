#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"

// The texts with which a reader refuses a value. They follow one fixed shape so
// that the page (and a user reading a bug report) sees the same wording for
// every command: "invalid type: <found>, expected <expected>" and friends.
namespace velmoran::json {

// A refused value as the texts show it: null, boolean `true`, integer `2`,
// floating point `5.0`, string "abc", sequence, map.
std::string describe(const Args& v);

std::string invalid_type(const Args& found, std::string_view expected);
// "invalid value: integer `<integer>`, expected <expected>"
std::string invalid_integer(std::string_view integer, std::string_view expected);
std::string missing_field(std::string_view key);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> variants);

// "struct NewPatient" and "struct NewPatient with 8 elements" (1 element).
std::string record_description(std::string_view name);
std::string record_array_description(std::string_view name, std::size_t fields);
inline constexpr std::string_view kFewerElements = "fewer elements in array";

}  // namespace velmoran::json
