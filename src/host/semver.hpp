#pragma once
#include <compare>
#include <string>
#include <string_view>

namespace velmoran::host {

// A semantic version. Ordering is the standard precedence: numbers first, a
// pre-release below its release, pre-release identifiers compared one by one
// (numeric ones as numbers, below textual ones); build metadata takes no part.
struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release, without "-"
  std::string build;

  bool operator==(const SemVer&) const = default;
  std::weak_ordering operator<=>(const SemVer& other) const;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; throws std::invalid_argument otherwise.
SemVer parse_semver(std::string_view text);

}  // namespace velmoran::host
