/*
 * Hands links and files to the desktop through GIO, with paths first turned into file URIs.
 * Opening goes through launch(), while reveal() asks the session's file manager over D-Bus before
 * it falls back to launch() on a folder.
 */
#include "host/opener.hpp"

#include "host/paths.hpp"

#include <gio/gio.h>

namespace velmoran::host {

namespace {

namespace fs = std::filesystem;

// GIO escapes characters that a URI cannot hold as they stand, such as spaces. The text is copied
// before GLib's own string is freed.
std::string file_uri(const fs::path& p) {
  GFile* f = g_file_new_for_path(p.c_str());
  char* uri = g_file_get_uri(f);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(f);
  return out;
}

class DesktopOpener final : public SystemOpener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override { return launch(url); }

  std::expected<void, std::string> open_path(const fs::path& path) override { return launch(file_uri(path)); }

  std::expected<void, std::string> reveal(const std::vector<fs::path>& paths) override {
    if (paths.empty()) return {};
    // The file manager's own interface selects the items; without one, open the folder.
    GError* err = nullptr;
    // `err` serves both calls: when the first succeeds it is still null for the second, as GLib
    // requires.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err)) {
      GVariantBuilder uris;
      g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
      for (const auto& p : paths) g_variant_builder_add(&uris, "s", file_uri(p).c_str());
      // Waits at most 3000 ms; g_variant_new takes over the builder's contents. A failure, such as
      // no file manager on the bus, leads to the fallback.
      GVariant* result = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
      g_object_unref(bus);
      if (result != nullptr) {
        g_variant_unref(result);
        return {};
      }
    }
    g_clear_error(&err);
    // Only the first item's folder is opened, even when the paths lie in several.
    return launch(file_uri(paths.front().parent_path()));
  }

 private:
  static std::expected<void, std::string> launch(const std::string& uri) {
    GError* err = nullptr;
    const paths::UserMask users_own;  // the opened program saves files as the user would
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return {};
    std::string message = err ? err->message : "cannot open";
    g_clear_error(&err);
    return std::unexpected(message);
  }
};

}  // namespace

std::unique_ptr<SystemOpener> make_desktop_opener() { return std::make_unique<DesktopOpener>(); }

}  // namespace velmoran::host
