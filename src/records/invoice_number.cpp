/*
 * Writes and reads invoice numbers as year, hyphen and zero-padded count.
 */
#include "records/invoice_number.hpp"

#include <charconv>

#include <fmt/format.h>

namespace velmoran::records {

std::string invoice_number(int year, std::int64_t n) { return fmt::format("{}-{:04}", year, n); }

std::optional<std::pair<int, std::int64_t>> parse_invoice_number(std::string_view s) {
  // Nine characters are the shortest form: 4 + 1 + 4.
  if (s.size() < 9 || s[4] != '-') return std::nullopt;
  int year = 0;
  std::int64_t n = 0;
  const auto y = std::from_chars(s.data(), s.data() + 4, year);
  const auto q = std::from_chars(s.data() + 5, s.data() + s.size(), n);
  // Both reads must reach their end, or "2026-0007a" would pass as 7.
  if (y.ec != std::errc() || y.ptr != s.data() + 4 || q.ec != std::errc() || q.ptr != s.data() + s.size())
    return std::nullopt;
  return std::pair{year, n};
}

}  // namespace velmoran::records
