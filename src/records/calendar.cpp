/*
 * Checks and rewrites dates and times held as text. parse is the gate for dates: is_calendar_day
 * asks only whether it succeeds, and add_days computes with its result. clock_time does the like
 * for times and returns the padded form. The German refusal texts are built apart from the checks,
 * so a caller has to pair them. Padding to fixed widths is what keeps text order and time order
 * the same.
 */
#include "records/calendar.hpp"

#include <chrono>

#include <fmt/format.h>

namespace velmoran::records {

namespace {

std::optional<std::chrono::year_month_day> parse(std::string_view text) {
  // The length is tested first, so the fixed positions read below exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::pair<std::size_t, std::size_t> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = spans[i].first; k < spans[i].first + spans[i].second; ++k) {
      if (text[k] < '0' || text[k] > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (text[k] - '0');
    }
  }
  if (parts[0] < 1000) return std::nullopt;
  const std::chrono::year_month_day d{std::chrono::year{parts[0]}, std::chrono::month{static_cast<unsigned>(parts[1])},
                                      std::chrono::day{static_cast<unsigned>(parts[2])}};
  // Digits alone would let 2025-02-30 through; ok() knows the length of each month, leap years
  // included.
  if (!d.ok()) return std::nullopt;
  return d;
}

}  // namespace

bool is_calendar_day(std::string_view text) { return parse(text).has_value(); }

std::string not_a_day_text(std::string_view label, std::string_view value) {
  return fmt::format("{}: „{}“ ist kein gültiges Datum. Erwartet wird ein Kalendertag im Format JJJJ-MM-TT.", label,
                     value);
}

std::optional<std::string> clock_time(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  const auto colon = text.find(':');
  // npos fails this test as well, so a text without a colon ends here.
  if (colon != 1 && colon != 2) return std::nullopt;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Seconds, as a time field may write them, count for nothing.
  if (text.size() == colon + 6 && text[colon + 3] == ':' && digit(text[colon + 4]) && text[colon + 4] <= '5' &&
      digit(text[colon + 5]))
    text.remove_suffix(3);
  // Exactly two minute digits must be left: "9:5" is refused, while "9:05:30" has become "9:05" by
  // now.
  if (text.size() != colon + 3) return std::nullopt;
  int hours = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!digit(text[i])) return std::nullopt;
    hours = hours * 10 + (text[i] - '0');
  }
  if (!digit(text[colon + 1]) || !digit(text[colon + 2])) return std::nullopt;
  const int minutes = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return fmt::format("{:02}:{:02}", hours, minutes);
}

std::string not_a_time_text(std::string_view label, std::string_view value) {
  return fmt::format("{}: „{}“ ist keine gültige Uhrzeit. Erwartet wird eine Uhrzeit im Format HH:MM.", label, value);
}

std::optional<std::string> add_days(std::string_view iso, int days) {
  const auto d = parse(iso);
  if (!d) return std::nullopt;
  // Counting in sys_days carries over month and year ends: 2024-02-28 plus 2 is 2024-03-01.
  const std::chrono::year_month_day e{std::chrono::sys_days{*d} + std::chrono::days{days}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(e.year()), static_cast<unsigned>(e.month()),
                     static_cast<unsigned>(e.day()));
}

std::string numeric_german_date(std::string_view iso) {
  // Goes by length and hyphens without parse, so 2025-02-30 still becomes 30.02.2025.
  if (iso.size() == 10 && iso[4] == '-' && iso[7] == '-')
    return std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." + std::string(iso.substr(0, 4));
  return std::string(iso);
}

}  // namespace velmoran::records
