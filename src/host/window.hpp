#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "host/assets.hpp"
#include "host/call.hpp"
#include "host/embedded_file.hpp"

namespace velmoran::host {

class Application;
class SingleInstance;
class PageHost;

struct WindowOptions {
  std::string app_id;
  std::string label = "main";
  std::string title;
  std::string entry = "index.html";
  int width = 1000;
  int height = 800;
  bool resizable = true;
  std::span<const EmbeddedFile> assets;  // the page's files
  const PageSecurity* security = nullptr;
  bool automation = false;  // driven by WebKitWebDriver
};

struct WindowHooks {
  std::function<void()> setup;         // once the window exists
  PageHost* page = nullptr;            // takes every call of the page
  SingleInstance* instance = nullptr;  // asks the window to show itself on a second start
};

// The page's own origin in the window.
inline constexpr std::string_view kPageOrigin = "velmoran://localhost";

// Runs the GTK application with its one window until the loop ends (window
// closed, quit requested, SIGTERM/SIGINT/SIGHUP). A second start with the same data
// folder activates the running window and ends (through `instance`, or the desktop's
// own check where no lock was taken). Returns the exit code.
int run_window(Application& app, const WindowOptions& options, const WindowHooks& hooks);

// On a machine without a GPU (no DRM render node), tells the web process to paint
// with Skia on the CPU instead of through Mesa's software GL, unless the
// environment already says how. Call before any thread starts: it sets a variable
// of the environment the web process inherits.
void prefer_cpu_painting_without_gpu();

// Makes sure the folder for compiled GL shaders exists (MESA_SHADER_CACHE_DIR, else
// mesa_shader_cache in the user's cache folder; private to the user), unless the
// environment switches that cache off. Returns the folder, or nothing when none is kept.
std::optional<std::filesystem::path> keep_shader_cache();

// The script injected at document start of the top-level document:
// window.__VELMORAN__.invoke/listen. Its calls carry `page_token` (hexadecimal),
// which the window requires of every message.
std::string bridge_script(std::string_view page_token);

// The window's 32 × 32 icon as RGBA pixels (4,096 bytes).
std::span<const unsigned char> window_icon_rgba();

}  // namespace velmoran::host
