/*
 * Turns doubles into decimal text in two styles from one common step. shortest splits a value into
 * sign, digits and the place of the decimal point, and positional sets these out without an
 * exponent. format_double chooses by size between that layout and an exponent, while float_display
 * uses it for every finite nonzero value. Both deal with zero first, so the helpers see nonzero
 * values only.
 */
#include "json/number.hpp"

#include <charconv>
#include <cmath>

namespace velmoran::json {

namespace {

// value = 0.<digits> × 10^point, digits the shortest that round-trip.
struct Decimal {
  bool negative = false;
  std::string digits;
  // 12.34 gives digits "1234" and point 2; 0.001234 gives the same digits and point -2.
  int point = 0;
};

Decimal shortest(double d) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  Decimal out;
  if (sci.front() == '-') {
    out.negative = true;
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  for (char c : sci.substr(0, e))
    if (c != '.') out.digits += c;
  int exp10 = 0;
  const char* exp_begin = sci.data() + e + 1;
  // from_chars accepts a minus sign but no plus: "+01" would fail and leave exp10 at 0.
  if (*exp_begin == '+') ++exp_begin;
  std::from_chars(exp_begin, sci.data() + sci.size(), exp10);
  out.point = exp10 + 1;
  return out;
}

// The digits without exponent, padded with zeros, with at least one decimal.
std::string positional(const Decimal& dec) {
  const int length = static_cast<int>(dec.digits.size());
  std::string out = dec.negative ? "-" : "";
  // 1234000 has digits "1234" and point 7, so three zeros are added before ".0".
  if (dec.point >= length) {
    out += dec.digits;
    out.append(static_cast<std::size_t>(dec.point - length), '0');
    out += ".0";
  } else if (dec.point > 0) {
    out += dec.digits.substr(0, static_cast<std::size_t>(dec.point));
    out += '.';
    out += dec.digits.substr(static_cast<std::size_t>(dec.point));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-dec.point), '0');
    out += dec.digits;
  }
  return out;
}

}  // namespace

std::string format_double(double d) {
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  const Decimal dec = shortest(d);
  // 1e15 has point 16 and is written out, 1e16 has point 17 and gets an exponent; 1e-5 (point -4)
  // becomes 0.00001, 1e-6 (point -5) stays 1e-6.
  if (dec.point > -5 && dec.point <= 16) return positional(dec);
  std::string out = dec.negative ? "-" : "";
  out += dec.digits[0];
  if (dec.digits.size() > 1) {
    out += '.';
    out += dec.digits.substr(1);
  }
  out += 'e';
  out += std::to_string(dec.point - 1);
  return out;
}

std::string float_display(double d) {
  // Must come before shortest, which needs an 'e' to split at; the text of an infinity or NaN has
  // none.
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d > 0 ? "inf" : "-inf");
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  return positional(shortest(d));
}

}  // namespace velmoran::json
