/*
 * Turns euro amounts and factors into whole cents and prints cents as text. A double first becomes
 * its shortest decimal, and scaled then computes the result in integers, so the binary error in a
 * value such as 1.005 does not reach the rounding. Input that a step refuses comes back as
 * nullopt, which the fee functions pass on.
 */
#include "records/money.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace velmoran::records {

namespace {

using Wide = __int128;

// A finite double as the decimal it prints as: digits × 10^exponent.
struct Decimal {
  Wide digits = 0;
  int exponent = 0;
};

std::optional<Decimal> shortest_decimal(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return std::nullopt;
  // d[.ddd]e±XX
  Decimal d;
  bool negative = false;
  const char* p = buf;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  int fraction_digits = 0;
  bool in_fraction = false;
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') {
      in_fraction = true;
      continue;
    }
    d.digits = d.digits * 10 + (*p - '0');
    if (in_fraction) ++fraction_digits;
  }
  if (p < end && *p == 'e') {
    const char* e = p + 1;
    // from_chars takes no leading plus, so it is skipped by hand.
    if (e < end && *e == '+') ++e;
    int exponent = 0;
    if (std::from_chars(e, end, exponent).ec != std::errc()) return std::nullopt;
    d.exponent = exponent;
  }
  // 1.005 prints as 1.005e+00: digits 1005 with three decimals, hence exponent -3. to_cents adds
  // 2, leaving 1005 / 10, which rounds to 101 cents.
  d.exponent -= fraction_digits;
  if (negative) d.digits = -d.digits;
  return d;
}

Wide pow10(int n) {
  Wide r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// numerator / denominator rounded half away from zero; denominator > 0.
Wide divide_rounded(Wide numerator, Wide denominator) {
  const bool negative = numerator < 0;
  const Wide n = negative ? -numerator : numerator;
  Wide q = n / denominator;
  if ((n % denominator) * 2 >= denominator) ++q;
  return negative ? -q : q;
}

// digits × 10^exponent × scale, rounded to an integer; nullopt out of range.
std::optional<std::int64_t> scaled(const Decimal& d, Wide scale, int scale_exponent) {
  int e = d.exponent + scale_exponent;
  // 17 significant digits at most: far below a cent is zero.
  if (e < -36) return 0;
  // Together with the cut above, this keeps pow10 within 128 bits.
  if (e > 30) return std::nullopt;
  // The rough product in floating point comes first, because the exact one could overflow 128
  // bits; the real limit is tested on the exact result.
  const double approx = static_cast<double>(d.digits) * static_cast<double>(scale) * std::pow(10.0, e);
  if (!(std::fabs(approx) < 1e18)) return std::nullopt;
  Wide r;
  if (e >= 0)
    r = d.digits * scale * pow10(e);
  else
    r = divide_rounded(d.digits * scale, pow10(-e));
  constexpr Wide kLimit = static_cast<Wide>(100'000'000'000'000'000);  // 10^15 euros in cents
  if (r > kLimit || r < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::optional<std::int64_t> to_cents(double euros) {
  const auto d = shortest_decimal(euros);
  if (!d) return std::nullopt;
  return scaled(*d, 1, 2);
}

std::optional<std::int64_t> goa_fee_cents(std::int64_t punktzahl, double faktor) {
  const auto d = shortest_decimal(faktor);
  if (!d || punktzahl < 0 || punktzahl > 1'000'000'000) return std::nullopt;
  return scaled(*d, static_cast<Wide>(punktzahl) * kGoaPunktwertE5Cent, -5);
}

std::optional<std::int64_t> line_amount_cents(double einzelbetrag, double faktor) {
  const auto cents = to_cents(einzelbetrag);
  const auto f = shortest_decimal(faktor);
  if (!cents || !f) return std::nullopt;
  // 88.65 € is 1521 points at the simple rate, so at 2.3 it costs 1521 × 5.82873 × 2.3 = 20390.6
  // cents, that is 203.91 €, where 88.65 × 2.3 would give 203.90 €. Amounts of zero or less take
  // the plain product.
  if (*cents > 0) {
    // One point is worth more than a cent, so at most one point count has this simple rate.
    const auto punkte = static_cast<std::int64_t>(std::llround(static_cast<double>(*cents) / (kGoaPunktwert * 100.0)));
    if (goa_fee_cents(punkte, 1.0) == cents) return goa_fee_cents(punkte, faktor);
  }
  return scaled(*f, *cents, 0);
}

bool two_decimals(double faktor) {
  const auto d = shortest_decimal(faktor);
  // The shortest form has no trailing zeros: 2.30 is 23 × 10^-1 and passes, 2.345 has exponent -3
  // and fails.
  return d && d->exponent >= -2;
}

double round_to_cents(double euros) {
  const auto c = to_cents(euros);
  return c ? from_cents(*c) : euros;
}

std::string format_cents(std::int64_t cents) {
  const bool negative = cents < 0;
  // Negating as unsigned also covers the smallest int64 value, whose magnitude has no signed form.
  // The sign is printed apart, since -50 / 100 is 0 and would lose it.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  return fmt::format("{}{}.{:02}", negative ? "-" : "", magnitude / 100, magnitude % 100);
}

std::string german_euros(std::int64_t cents) {
  const bool negative = cents < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  const std::string digits = std::to_string(magnitude / 100);
  std::string whole;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in wherever a multiple of three digits remains: 1234567 becomes 1.234.567.
    if (i > 0 && (digits.size() - i) % 3 == 0) whole += '.';
    whole += digits[i];
  }
  return fmt::format("{}{},{:02} €", negative ? "-" : "", whole, magnitude % 100);
}

}  // namespace velmoran::records
