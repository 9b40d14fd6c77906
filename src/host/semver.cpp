/*
 * Parses version text strictly and orders the results by precedence. parse_semver cuts off the
 * build part, then the pre-release part, and reads the rest as three numbers; a breach of the form
 * ends in not_semver, which throws with the whole input. The comparison relies on these checks,
 * since it splits the pre-release text again without validating it.
 */
#include "host/semver.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace velmoran::host {

namespace {

[[noreturn]] void not_semver(std::string_view whole) {
  throw std::invalid_argument("not a semantic version: " + std::string(whole));
}

unsigned parse_number(std::string_view part, std::string_view whole) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars stops at the first character it cannot use, so the end check refuses leftovers such
  // as "3.4" from 1.2.3.4. A number too large for unsigned is refused too, as is "01".
  if (part.empty() || ec != std::errc() || end != part.data() + part.size() || (part.size() > 1 && part[0] == '0'))
    not_semver(whole);
  return value;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// An empty text gives one empty piece, which is how check_identifiers comes to refuse a bare
// trailing '-' or '+'.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Identifiers: letters, digits and '-', none empty.
void check_identifiers(std::string_view s, std::string_view whole) {
  for (auto id : split_dots(s))
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
      not_semver(whole);
}

std::weak_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Comparing lengths first orders digit strings of any size without converting them: "9" comes
    // before "10", though as text it would come after.
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros in the numbers compared
    return a.compare(b) <=> 0;
  }
  if (na != nb) return na ? std::weak_ordering::less : std::weak_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::weak_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0) return c;
  if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();  // the release ranks above its pre-releases
  const auto a = split_dots(pre), b = split_dots(o.pre);
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  // The shared identifiers are all equal here, so the longer list ranks higher: alpha comes before
  // alpha.1. The build text plays no part.
  return a.size() <=> b.size();
}

SemVer parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The build part is cut first because it may contain '-': in 1.0.0+a-b the dash must not start a
  // pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    check_identifiers(v.build, text);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    check_identifiers(v.pre, text);
    for (auto id : split_dots(v.pre))
      if (all_digits(id) && id.size() > 1 && id[0] == '0') not_semver(text);
  }
  const auto d1 = core.find('.');
  const auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) not_semver(text);
  v.major = parse_number(core.substr(0, d1), text);
  v.minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), text);
  v.patch = parse_number(core.substr(d2 + 1), text);
  return v;
}

}  // namespace velmoran::host
