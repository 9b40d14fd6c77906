#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/call.hpp"
#include "host/opener.hpp"
#include "host/permissions.hpp"

namespace velmoran::host {

class Application;
namespace updater {
class Updater;
}

// What the app component reports.
struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// The page's side of the host, shared by the window and the test server: every
// call of the page comes in here. Host facility calls ("plugin:…") pass the page
// permissions and are answered by the components below; all other names go to
// the program's dispatcher. Events of the application reach the page through the
// attached sink, for the event names the page listens to.
class PageHost {
 public:
  using EventSink = std::function<void(const nlohmann::json& message)>;  // {"event", "payload"}

  PageHost(Application& app, AppIdentity identity, const PermissionTable& permissions, Dispatch dispatch,
           SystemOpener& opener, std::filesystem::path app_cache);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Answers one call exactly once through `respond`.
  void handle(Call call, const Caller& caller, const Responder& respond);

  // Where events for the page go; nullptr detaches.
  void attach(EventSink sink);
  // The page was loaded anew: its listeners are gone.
  void reset_listeners();
  bool listening(const std::string& event) const;

  // The updater the page's updater commands use; without one they answer "not available".
  void set_updater(const updater::Updater* updater) { updater_ = updater; }

  // Puts a secret on the desktop's clipboard (the window's; false when it cannot).
  // Without one, plugin:clipboard-manager|write_secret answers "not available".
  using SecretClipboard = std::function<bool(std::string_view secret)>;
  void set_secret_clipboard(SecretClipboard clipboard) { secret_clipboard_ = std::move(clipboard); }

  // Handles of host objects the page refers to by number (released with
  // plugin:resources|close).
  std::uint32_t add_resource(std::shared_ptr<void> resource);
  std::shared_ptr<void> resource(std::uint32_t rid) const;

 private:
  Reply plugin_call(const Admission& admission, const Call& call);
  Reply app_call(const std::string& command);
  Reply event_call(const std::string& command, const nlohmann::json& args);
  Reply opener_call(const Admission& admission, const nlohmann::json& args);
  // Runs on the task pool (network and disk) and answers from there.
  void updater_call(const Admission& admission, const Call& call, const Responder& respond);
  Reply process_call(const std::string& command);
  Reply clipboard_call(const std::string& command, const nlohmann::json& args);
  void deliver(const std::string& event, const nlohmann::json& payload);

  Application& app_;
  AppIdentity identity_;
  const PermissionTable& permissions_;
  Dispatch dispatch_;
  SystemOpener& opener_;
  std::filesystem::path app_cache_;
  const updater::Updater* updater_ = nullptr;
  SecretClipboard secret_clipboard_;

  mutable std::mutex mu_;
  EventSink sink_;
  std::map<std::uint32_t, std::string> listeners_;  // listener id -> event name
  std::uint32_t next_listener_ = 1;
  std::map<std::uint32_t, std::shared_ptr<void>> resources_;
  std::uint32_t next_resource_ = 1;
};

// Event names: letters, digits, '-', '/', ':' and '_'; not empty.
bool valid_event_name(std::string_view name);

}  // namespace velmoran::host
