#pragma once
#include <expected>
#include <string>

#include "app/context.hpp"

namespace velmoran::host {
class Application;
struct AppIdentity;
namespace updater {
struct Settings;
}
}  // namespace velmoran::host

namespace velmoran::app {

inline constexpr const char* kLogTarget = "velmoran_lib";

// Start-up up to the window: file logging, the facilities in their order, and the
// built-in context (built on its own thread with an 8 MiB stack). Shared by the
// program, the test server and the command harness.
std::expected<ApplicationContext, std::string> prepare(host::Application& app);

// What the page's app component reports (name, version, identifier).
host::AppIdentity page_identity(const ApplicationContext& ctx);

// The updater's settings: the configured feed and key, the running version and
// executable. Test builds also read VELMORAN_TEST_UPDATE_ENDPOINT,
// VELMORAN_TEST_UPDATE_PUBKEY, VELMORAN_TEST_UPDATE_CA (a feed fixture on the
// loopback address with its own certificate) and VELMORAN_TEST_UPDATE_EXECUTABLE
// (the file an installation replaces); a release build never does.
host::updater::Settings updater_settings(const ApplicationContext& ctx);

// Registers the empty DatabaseState, then the DictationState.
void setup_hook(host::Application& app);

// The exit path: take no new call, let running commands and tasks finish, then
// write the automatic backup to completion.
void on_exit(host::Application& app);

// Process entry: the window and its event loop. Returns the exit code.
int run_application(int argc, char** argv);

}  // namespace velmoran::app
