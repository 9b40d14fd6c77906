/*
 * Builds a one-line system description from the text of os-release and the kernel release.
 * query_os_version reads both from the machine and passes them to os_version_from, which parses
 * them without touching the system. Missing input shortens the result and is not reported as an
 * error.
 */
#include <sys/utsname.h>

#include <fstream>
#include <sstream>
#include <string>

#include "commands/diagnostics/diagnostics.hpp"
#include "text/utf8.hpp"

// The operating system's name and version: the distribution's os-release file
// and the kernel release, read directly (no external tool to wait for).
namespace velmoran::commands::diagnostics {

namespace {

// Returns a view into the input, so the text behind it must live on. For " ab " b is 1 and the
// last index 2, giving length 2.
std::string_view trim(std::string_view s) {
  const auto ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// os-release values are shell-like: optionally quoted, with backslash escapes.
std::string unquote(std::string_view v) {
  v = trim(v);
  // The size check keeps a lone quote from counting as both opening and closing.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char q = v.front();
    v = v.substr(1, v.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Only double quotes give the backslash a meaning: "a\$b" becomes a$b, while in single
      // quotes it stays. A backslash at the very end is kept.
      if (q == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

std::string read_text_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// With PRETTY_NAME="Foo 1" and kernel 6.1.0 the result is "Foo 1 (6.1.0)". If a key occurs twice,
// the later line wins.
std::string os_version_from(std::string_view os_release, std::string_view kernel_release) {
  std::string pretty, name, version;
  while (!os_release.empty()) {
    const auto nl = os_release.find('\n');
    std::string_view line = os_release.substr(0, nl);
    os_release = nl == std::string_view::npos ? std::string_view{} : os_release.substr(nl + 1);
    line = trim(line);
    const auto eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
    const auto key = line.substr(0, eq);
    const auto value = unquote(line.substr(eq + 1));
    if (key == "PRETTY_NAME")
      pretty = value;
    else if (key == "NAME")
      name = value;
    else if (key == "VERSION")
      version = value;
  }
  std::string caption = std::string(trim(pretty));
  if (caption.empty())
    caption = std::string(trim(trim(name).empty() ? "" : name + (trim(version).empty() ? "" : " " + version)));
  caption = text::repair(caption);
  // Without any name the kernel release is left out as well.
  if (caption.empty()) return "Linux";
  const std::string kernel = text::repair(trim(kernel_release));
  if (kernel.empty()) return caption;
  return caption + " (" + kernel + ")";
}

std::string query_os_version() {
  std::string release = read_text_file("/etc/os-release");
  // The second path is tried when the first file is missing, unreadable or empty.
  if (release.empty()) release = read_text_file("/usr/lib/os-release");
  struct utsname u {};
  const std::string kernel = ::uname(&u) == 0 ? std::string(u.release) : std::string();
  return os_version_from(release, kernel);
}

}  // namespace velmoran::commands::diagnostics
