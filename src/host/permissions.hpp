#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Which host facility commands ("plugin:<component>|<command>") the page may call,
// from which window, and with which scope. Built in; never changes at run time.
// The program's own commands are not subject to it.
namespace velmoran::host {

// Allowed and denied values, each a JSON object such as {"url": "https://*"} or
// {"path": "$APPCACHE/**"}.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct GrantEntry {
  bool own_page_only = true;                    // only the program's embedded page
  std::vector<std::string> windows = {"main"};  // window label patterns
  std::vector<std::string> webviews;            // empty: any webview of an admitted window
  std::optional<std::uint64_t> scope_id;        // into PermissionTable::command_scopes
};

struct PermissionTable {
  std::map<std::string, std::vector<GrantEntry>> allow;  // command key -> grant entries
  std::map<std::string, std::vector<GrantEntry>> deny;   // same form; empty
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> component_scopes;  // component name -> scope
};

// The grant of the page in the window "main".
PermissionTable build_page_permissions();

// Who is calling.
struct Caller {
  std::string window = "main";
  std::string webview = "main";
  bool own_page = true;  // the call comes from the program's own page (origin checked by the transport)
};

// The scope a component applies to an admitted call: the entry's command scope
// plus the component-wide scope.
struct Admission {
  std::string component;
  std::string command;
  Scope command_scope;
  Scope component_scope;
};

// The decision on a "plugin:" call: admitted with its scopes, or the rejection text
// "Command <name> not allowed by ACL".
std::expected<Admission, std::string> decide_plugin_call(const PermissionTable& table, std::string_view name,
                                                         const Caller& caller);

inline constexpr std::string_view kPluginPrefix = "plugin:";
std::string not_allowed_text(std::string_view name);

// Glob match: '*' any run of characters, '?' one character.
bool glob_match(std::string_view pattern, std::string_view text);

// Scope checks of the components. A value passes when an allowed pattern matches
// and no denied pattern does.
// URLs: the scheme is compared case-insensitively; whitespace and control
// characters are never admitted.
bool url_in_scope(std::string_view url, const Scope& a, const Scope& b);
// Paths: absolute, normalised and with symbolic links resolved before matching
// (no "..", no link out of an admitted folder). `$APPCACHE` stands for `app_cache`.
// In a pattern "**" matches any number of path segments, "*" part of one segment.
bool path_in_scope(const std::filesystem::path& path, const Scope& a, const Scope& b,
                   const std::filesystem::path& app_cache);

}  // namespace velmoran::host
