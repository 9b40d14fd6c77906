#pragma once
#include <map>
#include <string>
#include <vector>

namespace velmoran::app {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Velmoran";
  int width = 1000;
  int height = 800;
  bool drag_drop_enabled = false;  // drops reach the page as its own events
};

// The built-in configuration, built once at start-up on its own thread.
struct ApplicationContext {
  std::string product_name = "Velmoran";
  std::string version = "0.6.1";
  std::string identifier = "com.example.velmoran";
  std::string description = "Velmoran - Praxisverwaltung";
  WindowConfig window;
  std::map<std::string, std::string> csp;  // directive -> sources
  std::vector<std::string> updater_endpoints;
  std::string updater_pubkey;
};

ApplicationContext build_application_context();

// The policy text: directives joined with "; ".
std::string csp_text(const ApplicationContext& ctx);

}  // namespace velmoran::app
