/*
 * Puts a refused JSON value, or a fact about one, into a one-line message. describe() chooses a
 * phrase by the type the value is stored as, and invalid_type() sets that phrase before the
 * expected one. The other builders work from text and counts their caller passes in, so they need
 * no value at hand.
 */
#include "json/describe.hpp"

#include "json/number.hpp"
#include "text/quote.hpp"

namespace velmoran::json {

std::string describe(const Args& v) {
  switch (v.type()) {
    case Args::value_t::null:
      return "null";
    case Args::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Args::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    // Signed and unsigned integers are stored apart, and each is read as its own type:
    // 18446744073709551615 read as signed would come out as -1.
    case Args::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Args::value_t::number_float:
      return "floating point `" + float_display(v.get<double>()) + "`";
    case Args::value_t::string:
      return "string " + text::debug_quoted(v.get_ref<const std::string&>());
    case Args::value_t::array:
      return "sequence";
    case Args::value_t::object:
      return "map";
    case Args::value_t::binary:
      return "byte array";
    case Args::value_t::discarded:
      return "null";
  }
  return "null";
}

std::string invalid_type(const Args& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

// Takes the integer as text, so digits too large for a 64-bit type can still be quoted unchanged.
std::string invalid_integer(std::string_view integer, std::string_view expected) {
  return "invalid value: integer `" + std::string(integer) + "`, expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// The ending depends on the count: a and b give "expected `a` or `b`", while a, b and c give
// "expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view found, std::span<const std::string_view> variants) {
  std::string out = "unknown variant `" + std::string(found) + "`, ";
  if (variants.empty()) return out + "there are no variants";
  if (variants.size() == 1) return out + "expected `" + std::string(variants[0]) + "`";
  if (variants.size() == 2)
    return out + "expected `" + std::string(variants[0]) + "` or `" + std::string(variants[1]) + "`";
  out += "expected one of ";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(variants[i]) + "`";
  }
  return out;
}

std::string record_description(std::string_view name) { return "struct " + std::string(name); }

// Only a count of 1 takes the singular; 0 gives "with 0 elements".
std::string record_array_description(std::string_view name, std::size_t fields) {
  return record_description(name) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

}  // namespace velmoran::json
