#include "json/dump.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "json/number.hpp"

namespace velmoran::json {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Appends `s` as UTF-8, replacing each maximal ill-formed subpart by U+FFFD.
template <class Emit>
void for_each_scalar(std::string_view s, Emit&& emit) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      emit(s.substr(i, 1));
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (in(b, 0xC2, 0xDF)) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (in(b, 0xE1, 0xEC) || in(b, 0xEE, 0xEF)) len = 3;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (in(b, 0xF1, 0xF3)) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    if (len == 0) {
      emit(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (j < n && in(static_cast<unsigned char>(s[j]), lo, hi)) {
      ++j;
      while (j < i + len && j < n && in(static_cast<unsigned char>(s[j]), 0x80, 0xBF)) ++j;
    }
    if (j == i + len) {
      emit(s.substr(i, len));
    } else {
      emit(kReplacement);
    }
    i = j;
  }
}

void write_string(std::string& out, std::string_view s) {
  out += '"';
  for_each_scalar(s, [&](std::string_view piece) {
    if (piece.size() > 1) {
      out += piece;
      return;
    }
    const char c = piece[0];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  });
  out += '"';
}

template <class I>
void write_integer(std::string& out, I i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void write_value(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: out += "null"; break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_integer: write_integer(out, v.get<std::int64_t>()); break;
    case Value::value_t::number_unsigned: write_integer(out, v.get<std::uint64_t>()); break;
    case Value::value_t::number_float: {
      const double d = v.get<double>();
      out += std::isfinite(d) ? format_double(d) : "null";
      break;
    }
    case Value::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        write_value(out, e);
      }
      out += ']';
      break;
    }
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        write_string(out, it.key());
        out += ':';
        write_value(out, it.value());
      }
      out += '}';
      break;
    }
    case Value::value_t::binary: {
      // Never built by our writers; written as the byte values.
      out += '[';
      bool first = true;
      for (auto b : v.get_binary()) {
        if (!first) out += ',';
        first = false;
        write_integer(out, static_cast<unsigned>(b));
      }
      out += ']';
      break;
    }
  }
}

}  // namespace

std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for_each_scalar(s, [&](std::string_view piece) { out += piece; });
  return out;
}

std::string dump(const Value& v) {
  std::string out;
  write_value(out, v);
  return out;
}

}  // namespace velmoran::json
