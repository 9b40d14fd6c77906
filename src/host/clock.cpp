/*
 * Tells the current time, writes instants as local text and reads local date-times back. The
 * functions that ask for the current time all go through fixed_now, so one call of set_fixed_now()
 * moves them together, while rfc3339_local() works only on the instant it is given.
 */
#include "host/clock.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>

namespace velmoran::host {

namespace {

constexpr std::time_t kNoFixedNow = -1;
std::atomic<std::time_t> fixed_now{kNoFixedNow};

std::tm local_tm() {
  const std::time_t now = now_seconds();
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

std::string format_tm(const char* pattern, const std::tm& tm) {
  char buf[64];
  // strftime returns 0 when the text and its closing null do not fit, which gives an empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

}  // namespace

std::time_t now_seconds() {
  const std::time_t fixed = fixed_now.load();
  return fixed == kNoFixedNow ? std::time(nullptr) : fixed;
}

std::timespec now_timespec() {
  const std::time_t fixed = fixed_now.load();
  std::timespec t{};
  if (fixed != kNoFixedNow) {
    t.tv_sec = fixed;
    return t;
  }
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

void set_fixed_now(std::optional<std::time_t> instant) { fixed_now.store(instant.value_or(kNoFixedNow)); }

std::optional<std::time_t> parse_local_datetime(const std::string& text) {
  std::tm tm{};
  char sep = 0;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &sep, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 7 ||
      static_cast<std::size_t>(consumed) != text.size() || (sep != 'T' && sep != ' '))
    return std::nullopt;
  // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2; tm_isdst at -1
  // lets mktime decide on summer time.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == -1) return std::nullopt;
  return t;
}

std::string local_today() { return format_tm("%Y-%m-%d", local_tm()); }

std::string local_now_text() { return format_tm("%Y-%m-%d %H:%M:%S", local_tm()); }

std::string local_now_as(const char* pattern) { return format_tm(pattern, local_tm()); }

int local_year() { return local_tm().tm_year + 1900; }

std::string rfc3339_local(const std::timespec& t) {
  std::tm local{};
  ::localtime_r(&t.tv_sec, &local);
  std::string out = format_tm("%Y-%m-%dT%H:%M:%S", local);
  const long ns = t.tv_nsec;
  if (ns != 0) {
    // Takes the shortest of the three forms that loses nothing: 500000000 gives ".500", 250000
    // gives ".000250".
    if (ns % 1'000'000 == 0)
      out += fmt::format(".{:03}", ns / 1'000'000);
    else if (ns % 1'000 == 0)
      out += fmt::format(".{:06}", ns / 1'000);
    else
      out += fmt::format(".{:09}", ns);
  }
  const long off = local.tm_gmtoff;
  // Splitting the absolute value keeps the sign out of the minutes: -12600 gives "-03:30".
  const long a = off < 0 ? -off : off;
  out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
  return out;
}

}  // namespace velmoran::host
