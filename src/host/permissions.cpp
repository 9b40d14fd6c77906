/*
 * Decides which component commands the page may call and which paths and URLs those calls may
 * touch. The grant list is turned into a table keyed by prefix, component and command; a call is
 * looked up there by its full name, and a match yields an Admission with the scopes that apply.
 * Checking a path or URL is a second step, which takes two scopes such as those an Admission
 * carries. What no entry allows is refused, and a matching deny pattern outweighs every allow
 * pattern.
 */
#include "host/permissions.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <system_error>

namespace velmoran::host {

namespace {

namespace fs = std::filesystem;

// These ids link a grant entry to its patterns in command_scopes, so they must differ from each
// other.
constexpr std::uint64_t kScopeReadFile = 1;
constexpr std::uint64_t kScopeOpenPath = 2;

struct ComponentGrant {
  const char* component;
  // The list does not own its strings; they last because kGrant is initialised in place with
  // static lifetime.
  std::initializer_list<const char*> commands;
};

// The page's grant: the default sets of the core components, of log, opener and
// updater, "allow-message" of the dialogs, and reading files and opening paths
// below the application's cache folder; of the process component only "restart",
// which the page asks for after installing an update (exit stays refused); of the
// clipboard only "write_secret", through which the page copies the recovery code.
const ComponentGrant kGrant[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "framework_version"}},
    {"clipboard-manager", {"write_secret"}},
    {"dialog", {"message"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"read_file"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"log", {"log"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
    {"process", {"restart"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "theme",
      "title"}},
};

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return glob_match(p, text); });
}

// Entries without a text under `key` are skipped, so a "url" entry plays no part in a path check
// and the reverse.
std::vector<std::string> patterns_of(const Scope& s, bool allowed, const char* key) {
  std::vector<std::string> out;
  for (const auto& v : allowed ? s.allow : s.deny)
    if (v.is_object() && v.contains(key) && v[key].is_string()) out.push_back(v[key].get<std::string>());
  return out;
}

// Both scopes count together: one allow match in either suffices, one deny match in either
// refuses. Two empty scopes admit nothing.
bool passes(const Scope& a, const Scope& b, const char* key, const auto& matches) {
  bool allowed = false;
  for (const Scope* s : {&a, &b}) {
    for (const auto& p : patterns_of(*s, false, key))
      if (matches(p)) return false;
    // A match is only noted, not returned, because the second scope may still deny it.
    for (const auto& p : patterns_of(*s, true, key))
      if (matches(p)) allowed = true;
  }
  return allowed;
}

// Segment-wise match where "**" spans any number of segments.
bool match_segments(const std::vector<std::string>& pat, std::size_t pi, const std::vector<std::string>& txt,
                    std::size_t ti) {
  // A used-up pattern matches only if the text is used up too.
  if (pi == pat.size()) return ti == txt.size();
  if (pat[pi] == "**") {
    for (std::size_t k = ti; k <= txt.size(); ++k)
      if (match_segments(pat, pi + 1, txt, k)) return true;
    return false;
  }
  // The glob sees a single segment, so a plain "*" cannot reach across a "/".
  return ti < txt.size() && glob_match(pat[pi], txt[ti]) && match_segments(pat, pi + 1, txt, ti + 1);
}

std::vector<std::string> segments(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    const std::string s = part.string();
    // Dropping the root and the empty part after a trailing slash makes "/a/b/" and "/a/b" the
    // same: a, b.
    if (!s.empty() && s != "/") out.push_back(s);
  }
  return out;
}

// Follows symbolic links and ".." as far as the path exists, so a link inside the cache folder is
// judged by where it leads. If that fails, the path is only tidied as text.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

}  // namespace

PermissionTable build_page_permissions() {
  PermissionTable table;
  for (const auto& g : kGrant) {
    for (const char* command : g.commands) {
      // Only the scope id is set below; the conditions on window, webview and own page stay at
      // GrantEntry's defaults.
      GrantEntry entry;
      const std::string component = g.component;
      if (component == "fs" && std::string_view(command) == "read_file") entry.scope_id = kScopeReadFile;
      if (component == "opener" && std::string_view(command) == "open_path") entry.scope_id = kScopeOpenPath;
      table.allow[std::string(kPluginPrefix) + component + "|" + command].push_back(entry);
    }
  }
  table.command_scopes[kScopeReadFile] = Scope{{{{"path", "$APPCACHE/**"}}}, {}};
  table.command_scopes[kScopeOpenPath] = Scope{{{{"path", "$APPCACHE/**"}}}, {}};
  // Stored under the component, so it accompanies every opener command, not just open_url.
  table.component_scopes["opener"] =
      Scope{{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}, {}};
  return table;
}

std::string not_allowed_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

std::expected<Admission, std::string> decide_plugin_call(const PermissionTable& table, std::string_view name,
                                                         const Caller& caller) {
  // All conditions must hold. The lists differ when empty: no webview patterns means any webview,
  // but no window patterns means no window.
  const auto admits = [&](const GrantEntry& e) {
    if (e.own_page_only && !caller.own_page) return false;
    if (!any_match(e.windows, caller.window)) return false;
    return e.webviews.empty() || any_match(e.webviews, caller.webview);
  };
  const std::string key(name);
  // Denials come first, but one counts only if its own conditions fit this caller.
  if (auto d = table.deny.find(key); d != table.deny.end())
    if (std::any_of(d->second.begin(), d->second.end(), admits)) return std::unexpected(not_allowed_text(name));
  auto it = table.allow.find(key);
  if (it == table.allow.end()) return std::unexpected(not_allowed_text(name));
  // The first fitting entry supplies the command scope; scopes of later entries are not merged in.
  auto entry = std::find_if(it->second.begin(), it->second.end(), admits);
  if (entry == it->second.end()) return std::unexpected(not_allowed_text(name));

  Admission a;
  // Relies on each key in the table starting with kPluginPrefix. The rest, say "fs|read_file",
  // splits into "fs" and "read_file"; without a bar it is all component and the command stays
  // empty.
  const std::string_view rest = name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  a.component = std::string(rest.substr(0, bar));
  a.command = bar == std::string_view::npos ? "" : std::string(rest.substr(bar + 1));
  // An entry without an id leaves the command scope as Admission sets it up.
  if (entry->scope_id)
    if (auto s = table.command_scopes.find(*entry->scope_id); s != table.command_scopes.end())
      a.command_scope = s->second;
  if (auto s = table.component_scopes.find(a.component); s != table.component_scopes.end())
    a.component_scope = s->second;
  return a;
}

// Compares byte by byte and gives "/" no special meaning, so callers that need path segments must
// split first.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. For
      // "a*c" and "abcc" the star first takes nothing, then "b", then "bc", after which the final
      // c fits. Retrying only the latest star avoids recursion.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // What is left of the pattern must be stars: "ab?" against "ab" still has "?" and fails.
  return p == pattern.size();
}

bool url_in_scope(std::string_view url, const Scope& a, const Scope& b) {
  // Blanks and control characters are refused anywhere in the URL, not just at its ends.
  if (url.empty() || std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; }))
    return false;
  const auto colon = url.find(':');
  // A scheme is required, so relative references and ":x" are refused.
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string normal(url);
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = normal[i];
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
    normal[i] = static_cast<char>(std::tolower(c));
  }
  return passes(a, b, "url", [&](const std::string& pattern) { return glob_match(pattern, normal); });
}

bool path_in_scope(const fs::path& path, const Scope& a, const Scope& b, const fs::path& app_cache) {
  // A relative path would depend on the current folder.
  if (!path.is_absolute()) return false;
  const auto txt = segments(resolved(path));
  // Resolved the same way as the path, so a cache folder reached through a link still compares
  // equal.
  const auto cache = segments(resolved(app_cache));
  return passes(a, b, "path", [&](const std::string& pattern) {
    // The folder a variable stands for is compared literally, the rest as a glob.
    constexpr std::string_view var = "$APPCACHE";
    std::vector<std::string> base;
    std::string_view rest = pattern;
    if (rest.starts_with(var)) {
      if (cache.empty()) return false;  // the folder could not be resolved: nothing is under it
      base = cache;
      rest.remove_prefix(var.size());
    }
    if (rest.find('$') != std::string_view::npos) return false;  // an unknown folder variable admits nothing
    // Compares whole segments: with the cache at /home/u/.cache/x, the path /home/u/.cache/xy/f
    // differs in the fourth one, where a plain text prefix would have matched.
    if (txt.size() < base.size() || !std::equal(base.begin(), base.end(), txt.begin())) return false;
    // Matching starts behind the folder: for /home/u/.cache/x/a/f, base.size() is 4, and "**" is
    // tried on a, f. A pattern without the variable has an empty base and starts at 0.
    return match_segments(segments(fs::path(std::string(rest))), 0, txt, base.size());
  });
}

}  // namespace velmoran::host
