#pragma once
#include <functional>
#include <string>

#include "host/call.hpp"

namespace velmoran::host {

class Application;

struct WindowOptions {
  std::string app_id;
  std::string label = "main";
  std::string title;
  std::string entry = "index.html";
  int width = 1000;
  int height = 800;
  std::string csp;
  std::string version;
  std::string product_name;
  bool automation = false;  // driven by WebKitWebDriver
};

struct WindowHooks {
  std::function<void()> setup;  // once the window exists
  Dispatch dispatch;            // page calls that are not host facilities
};

// Runs the GTK application with its one window until the loop ends (window
// closed, quit requested, SIGTERM/SIGINT/SIGHUP). A second start of the program
// activates the running window and ends. Returns the exit code.
int run_window(Application& app, const WindowOptions& options, const WindowHooks& hooks);

// The script injected at document start: window.__VELMORAN__.invoke/listen.
const char* bridge_script();

}  // namespace velmoran::host
