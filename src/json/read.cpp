/*
 * Checks which sort of JSON value is stored before taking it out, and hands back either the typed
 * value or a refusal text. read_i64 and read_i32 share read_signed and differ in range and name;
 * read_bytes puts its elements through read_u8. A wrong sort is refused as an invalid type, a
 * whole number out of range as an invalid integer.
 */
#include "json/read.hpp"

#include <limits>

namespace velmoran::json {

namespace {

// The parser stores whole numbers from zero up as unsigned, which leaves number_integer for those
// below zero.
bool is_negative_integer(const Args& v) { return v.type() == Args::value_t::number_integer; }

// An integer of the signed range [lo, hi], refused by name when outside.
Read<std::int64_t> read_signed(const Args& v, std::int64_t lo, std::int64_t hi, std::string_view kind) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // Compared as unsigned: cast to signed first, 2^63 would turn negative and slip under hi.
    if (u > static_cast<std::uint64_t>(hi)) return std::unexpected(invalid_integer(std::to_string(u), kind));
    return static_cast<std::int64_t>(u);
  }
  if (is_negative_integer(v)) {
    const auto i = v.get<std::int64_t>();
    if (i < lo || i > hi) return std::unexpected(invalid_integer(std::to_string(i), kind));
    return i;
  }
  return std::unexpected(invalid_type(v, kind));
}

}  // namespace

Read<std::string> read_text(const Args& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Read<std::int64_t> read_i64(const Args& v) {
  return read_signed(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "i64");
}

Read<std::int32_t> read_i32(const Args& v) {
  auto r = read_signed(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
  if (!r) return std::unexpected(std::move(r.error()));
  // Loses nothing, as read_signed has already held the value to the 32-bit range.
  return static_cast<std::int32_t>(*r);
}

Read<std::uint8_t> read_u8(const Args& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > 255) return std::unexpected(invalid_integer(std::to_string(u), "u8"));
    return static_cast<std::uint8_t>(u);
  }
  // -1 is a whole number out of range here, not a wrong type.
  if (is_negative_integer(v)) return std::unexpected(invalid_integer(std::to_string(v.get<std::int64_t>()), "u8"));
  return std::unexpected(invalid_type(v, "u8"));
}

// Whole numbers pass too: 5 gives 5.0, and beyond 2^53 the result may be rounded.
Read<double> read_f64(const Args& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

Read<bool> read_bool(const Args& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Read<std::vector<std::uint8_t>> read_bytes(const Args& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto b = read_u8(element);
    // The first bad element ends the read with its own refusal; an empty array gives an empty
    // list.
    if (!b) return std::unexpected(std::move(b.error()));
    out.push_back(*b);
  }
  return out;
}

}  // namespace velmoran::json
