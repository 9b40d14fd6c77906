/*
 * Writes a JSON value as compact text, with no spaces or line breaks between tokens. write_value()
 * walks the value recursively and appends to one string handed down through the calls, so nothing
 * is joined afterwards. Strings and object keys share write_string(), which copies plain runs and
 * leaves the rest to write_escaped(). The functions outside the unnamed namespace enter these same
 * writers, so a piece appended alone has the form it would have inside a whole dump.
 */
#include "json/dump.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "json/number.hpp"
#include "text/utf8.hpp"

namespace velmoran::json {

namespace {

// Calls `emit` with each scalar of `s`, U+FFFD standing for each ill-formed subpart.
template <class Emit>
void for_each_scalar(std::string_view s, Emit&& emit) {
  for (std::size_t i = 0; i < s.size();) {
    const text::Scalar c = text::decode_at(s, i);
    emit(c.valid ? s.substr(i, c.size) : text::kReplacement);
    // An ill-formed subpart also advances by its own size, so one replacement stands for the whole
    // subpart and decoding resumes right after it.
    i += c.size;
  }
}

// Writes `s` without its quotes, scalar by scalar: escapes, and U+FFFD for ill-formed bytes.
void write_escaped(std::string& out, std::string_view s) {
  for_each_scalar(s, [&](std::string_view piece) {
    // More than one byte means a non-ASCII scalar or the replacement character, neither of which
    // JSON requires to be escaped.
    if (piece.size() > 1) {
      out += piece;
      return;
    }
    const char c = piece[0];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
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
}

// A byte that stands for itself in a JSON string: ASCII, no control, no quote or backslash.
constexpr bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

void write_string(std::string& out, std::string_view s) {
  out += '"';
  // Runs of plain bytes (most of any reply) are copied whole; the rest goes
  // through write_escaped.
  while (!s.empty()) {
    std::size_t plain = 0;
    while (plain < s.size() && plain_byte(static_cast<unsigned char>(s[plain]))) ++plain;
    out.append(s.data(), plain);
    s.remove_prefix(plain);
    // This run ends only at a plain ASCII byte, so a multi-byte UTF-8 sequence is never cut in
    // two. For ab"é the plain run is 2 bytes and this one 3: the quote and both bytes of é.
    std::size_t special = 0;
    while (special < s.size() && !plain_byte(static_cast<unsigned char>(s[special]))) ++special;
    write_escaped(out, s.substr(0, special));
    s.remove_prefix(special);
  }
  out += '"';
}

template <class I>
void write_integer(std::string& out, I i) {
  // The longest 64-bit integers take 20 characters, sign included, so the conversion always fits
  // and its error code needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

// Recurses once per nesting level, so stack use grows with the depth of the value.
void write_value(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      out += "null";
      break;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Value::value_t::number_integer:
      write_integer(out, v.get<std::int64_t>());
      break;
    case Value::value_t::number_unsigned:
      write_integer(out, v.get<std::uint64_t>());
      break;
    case Value::value_t::number_float: {
      dump_double_to(out, v.get<double>());
      break;
    }
    case Value::value_t::string:
      write_string(out, v.get_ref<const std::string&>());
      break;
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
      const auto& bytes = v.get_binary();
      // Bytes with this subtype are already JSON text and are copied without escaping or checking;
      // whoever sets it must supply one complete JSON value, or the surrounding output breaks.
      if (bytes.has_subtype() && bytes.subtype() == kWrittenTextSubtype) {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        break;
      }
      // Never built by our writers otherwise; written as the byte values.
      out += '[';
      // The bytes 0x00 and 0xFF come out as [0,255].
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

std::string dump(const Value& v) {
  std::string out;
  write_value(out, v);
  return out;
}

void dump_to(std::string& out, const Value& v) { write_value(out, v); }

void dump_string_to(std::string& out, std::string_view s) { write_string(out, s); }

void dump_integer_to(std::string& out, std::int64_t i) { write_integer(out, i); }

// JSON has no notation for NaN or the infinities, so they become null and the output stays
// parseable.
void dump_double_to(std::string& out, double d) { out += std::isfinite(d) ? format_double(d) : "null"; }

}  // namespace velmoran::json
