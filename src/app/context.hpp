#pragma once
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets.hpp"
#include "host/embedded_file.hpp"
#include "host/permissions.hpp"
#include "host/semver.hpp"

namespace velmoran::app {

using host::parse_semver;
using host::SemVer;

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Velmoran";
  int width = 1000;
  int height = 800;
  bool resizable = true;
  bool drag_drop_enabled = false;  // the host takes over no drag and drop: drops reach the page
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
};

// The built-in configuration, built once at start-up on its own thread and
// read-only afterwards.
struct ApplicationContext {
  std::string product_name = "Velmoran";
  std::string version_text;
  SemVer version;
  std::string identifier = "com.example.velmoran";
  std::string description = "Velmoran - Praxisverwaltung";
  std::string author;
  WindowConfig window;
  host::PageSecurity page;  // content security policy and script hashes
  host::PermissionTable permissions;
  std::span<const host::EmbeddedFile> assets;
  UpdaterConfig updater;

  // The updater's settings as the configuration writes them: {"endpoints", "pubkey"}.
  nlohmann::json updater_settings() const;
};

// Builds the context; throws when a built-in value does not parse (version,
// update endpoint, public key) or the entry page is missing from the assets.
ApplicationContext build_application_context();

// The configured policy without additions: directives joined with "; ".
std::string csp_text(const ApplicationContext& ctx);

}  // namespace velmoran::app
