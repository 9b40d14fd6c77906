/*
 * Tests which plugin calls the page may make and on what. decide_plugin_call looks up the command
 * for the calling window and, if it is granted, returns the component, the command and their
 * scopes. url_in_scope and path_in_scope then judge the argument against those scopes, so a
 * granted command can still be refused for its address or path. The path test works on real
 * folders and a real link, because the answer depends on where a path leads.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "host/permissions.hpp"

namespace velmoran::host {
namespace {

namespace fs = std::filesystem;

TEST(PagePermissions, GrantHoldsTheListedCommandsForTheMainWindowOnly) {
  const auto table = build_page_permissions();
  // The exact count makes a command added or dropped fail here until the number is changed on
  // purpose.
  EXPECT_EQ(table.allow.size(), 100u);  // with plugin:process|restart and plugin:clipboard-manager|write_secret
  EXPECT_TRUE(table.deny.empty());
  for (const auto& [key, entries] : table.allow) {
    // Stops before entries[0] is read from an empty list.
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(entries[0].own_page_only) << key;
  }
  // Both commands carry a scope of their own that names only the cache folder.
  for (const char* key : {"plugin:fs|read_file", "plugin:opener|open_path"})
    EXPECT_EQ(table.command_scopes.at(*table.allow.at(key)[0].scope_id).allow,
              (std::vector<nlohmann::json>{{{"path", "$APPCACHE/**"}}}));
}

TEST(PagePermissions, Decisions) {
  const auto table = build_page_permissions();
  struct Case {
    const char* name;
    Caller caller;
    bool admitted;
  };
  const Caller main;
  const Caller other{"settings", "settings", true};
  // Has the main window's labels but does not show the program's own page, so the label alone must
  // not be enough.
  const Caller foreign{"main", "main", false};
  // Besides granted and ungranted commands, the list has an unknown component, a name without a
  // command and one with a trailing space, which must not be trimmed into a match.
  const Case cases[] = {
      {"plugin:updater|check", main, true},
      {"plugin:updater|check", other, false},
      {"plugin:updater|check", foreign, false},
      {"plugin:app|version", main, true},
      {"plugin:event|listen", main, true},
      {"plugin:opener|reveal_item_in_dir", main, true},
      {"plugin:resources|close", main, true},
      {"plugin:dialog|message", main, true},
      {"plugin:dialog|ask", main, false},
      {"plugin:dialog|open", main, false},
      {"plugin:process|exit", main, false},
      {"plugin:process|restart", main, true},
      {"plugin:fs|write_file", main, false},
      {"plugin:nosuch|thing", main, false},
      {"plugin:app", main, false},
      {"plugin:app|version ", main, false},
  };
  for (const auto& c : cases) {
    const auto d = decide_plugin_call(table, c.name, c.caller);
    EXPECT_EQ(d.has_value(), c.admitted) << c.name << " from " << c.caller.window;
    if (!d) {
      // An unknown component gets the same words as a command that is not granted.
      EXPECT_EQ(d.error(), "Command " + std::string(c.name) + " not allowed by ACL");
    }
  }
  const auto open = decide_plugin_call(table, "plugin:opener|open_url", main);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->component, "opener");
  EXPECT_EQ(open->command, "open_url");
  EXPECT_EQ(open->component_scope.allow.size(), 4u);
}

TEST(PagePermissions, OpenerUrlScope) {
  const auto table = build_page_permissions();
  const auto a = *decide_plugin_call(table, "plugin:opener|open_url", Caller{});
  // The scheme counts in either case, but it needs something after it: "https:" is refused. A
  // space or a line break anywhere in the address is refused as well.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/hilfe?a=1", true},
      {"http://localhost:8080/", true},
      {"mailto:praxis@example.org", true},
      {"tel:+49301234567", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"velmoran://localhost/", false},
      {"smb://server/share", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"https:", false},
      {"", false},
      {"https", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(url_in_scope(url, a.command_scope, a.component_scope), ok) << url;
}

TEST(PagePermissions, FilePathScope) {
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char tmpl[] = "/tmp/velmoran-perm-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  const fs::path cache = root / "cache" / "com.example.velmoran";
  fs::create_directories(cache / "sub");
  // Starts with the cache folder's full name, so a comparison of text alone would take it for a
  // path inside.
  fs::create_directories(root / "cache" / "com.example.velmoran-evil");
  fs::create_symlink("/etc", cache / "link-out");

  const auto table = build_page_permissions();
  const auto read = *decide_plugin_call(table, "plugin:fs|read_file", Caller{});
  struct Case {
    fs::path path;
    bool ok;
  };
  // Most of these files do not exist, and need not. Paths are judged by where they lead:
  // `sub/../x` stays in the cache folder, `../other/x` leaves it.
  const Case cases[] = {
      {cache / "update.bin", true},
      {cache / "sub" / "deeper" / "x.json", true},
      {cache / "sub" / ".." / "x", true},
      {cache / ".." / "other" / "x", false},
      {cache / "link-out" / "passwd", false},  // a link out of the folder
      {root / "cache" / "com.example.velmoran-evil" / "x", false},
      {"/etc/passwd", false},
      {"relative/x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_in_scope(c.path, read.command_scope, read.component_scope, cache), c.ok) << c.path;
  EXPECT_FALSE(path_in_scope(cache / "x", read.command_scope, read.component_scope, fs::path()))
      << "an unresolved cache folder admits nothing";
  // Removes the link itself and does not follow it to its target.
  fs::remove_all(root);
}

TEST(PagePermissions, GlobMatch) {
  // The pattern has to cover the whole text: `*` stands for any run, even an empty one, and `?`
  // for exactly one character. In "a.b.xy" the first dot is not followed by x, so the star has to
  // reach on to the second.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "main", true}, {"main", "main2", false}, {"m*", "main", true},     {"*", "", true},
      {"a?c", "abc", true},   {"a?c", "ac", false},     {"*.x*", "a.b.xy", true}, {"https://*", "http://x", false},
  };
  for (const auto& [p, t, ok] : cases) EXPECT_EQ(glob_match(p, t), ok) << p << " ~ " << t;
}

}  // namespace
}  // namespace velmoran::host
