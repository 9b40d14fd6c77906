/*
 * Routes a page's calls and the events sent back to it. handle() gives names without the plugin
 * prefix to the dispatcher; the others must first be admitted by the permission table, then go to
 * plugin_call(), whose Reply is sent at the end, or to the updater, which answers by itself.
 * Events take the reverse path: the application's sink calls deliver(), which filters by the
 * listeners that event_call() registers. One mutex guards the attached sink, the listeners and the
 * resources, and it is released before the application, the opener or the event sink is called.
 */
#include "host/page_host.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "host/application.hpp"
#include "host/logging.hpp"
#include "host/refusals.hpp"
#include "json/secret.hpp"

namespace velmoran::host {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPageHostLog = "velmoran_lib::host::page";

// Words for a value's type in rejection texts: an array is a "sequence" and an object a "map"; the
// numeric types fall to the default.
std::string json_kind(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "number";
  }
}

// A required string argument, or the rejection naming it.
std::expected<std::string, std::string> string_arg(const nlohmann::json& args, std::string_view command,
                                                   const char* key) {
  if (!args.is_object() || !args.contains(key))
    return std::unexpected(refusal::invalid_args(command, key, refusal::missing_key(command, key)));
  const auto& v = args[key];
  if (!v.is_string())
    return std::unexpected(
        refusal::invalid_args(command, key, "invalid type: " + json_kind(v) + ", expected a string"));
  return v.get<std::string>();
}

// Opening with a chosen program is not offered: only the system's default handler.
std::optional<Reply> refuse_with(const nlohmann::json& args) {
  // A null `with` counts as absent, so a page may send the field without a choice in it.
  if (args.is_object() && args.contains("with") && !args["with"].is_null())
    return Reply::reject("Opening with a chosen program is not supported");
  return std::nullopt;
}

}  // namespace

bool valid_event_name(std::string_view name) {
  // The empty name needs its own test, since all_of is true for an empty range.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

PageHost::PageHost(Application& app, AppIdentity identity, const PermissionTable& permissions, Dispatch dispatch,
                   SystemOpener& opener, fs::path app_cache)
    : app_(app),
      identity_(std::move(identity)),
      permissions_(permissions),
      dispatch_(std::move(dispatch)),
      opener_(opener),
      app_cache_(std::move(app_cache)) {
  // The application's callback holds `this`, which is why the destructor clears it.
  app_.set_event_sink([this](const std::string& event, const nlohmann::json& payload) { deliver(event, payload); });
}

PageHost::~PageHost() { app_.set_event_sink(nullptr); }

void PageHost::attach(EventSink sink) {
  std::lock_guard lock(mu_);
  sink_ = std::move(sink);
}

void PageHost::reset_listeners() {
  std::lock_guard lock(mu_);
  listeners_.clear();
}

bool PageHost::listening(const std::string& event) const {
  std::lock_guard lock(mu_);
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.second == event; });
}

// Runs for the events the application emits. The sink is copied under the lock and called after
// its release, so a sink that calls back into this object does not deadlock, and a slow one does
// not hold up the page's other calls.
void PageHost::deliver(const std::string& event, const nlohmann::json& payload) {
  EventSink sink;
  {
    std::lock_guard lock(mu_);
    if (!sink_) return;
    if (std::none_of(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.second == event; })) return;
    sink = sink_;
  }
  sink(nlohmann::json{{"event", event}, {"payload", payload}});
}

std::uint32_t PageHost::add_resource(std::shared_ptr<void> resource) {
  std::lock_guard lock(mu_);
  const std::uint32_t rid = next_resource_++;
  resources_[rid] = std::move(resource);
  return rid;
}

// The table shares ownership: closing a number drops the table's share, while a caller that
// already took the pointer here keeps the object alive. An unknown number gives null.
std::shared_ptr<void> PageHost::resource(std::uint32_t rid) const {
  std::lock_guard lock(mu_);
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : it->second;
}

void PageHost::handle(Call call, const Caller& caller, const Responder& respond) {
  if (!call.name.starts_with(kPluginPrefix)) {
    // Copied before the call is moved away, because the rejection still needs the name. A false
    // result from the dispatcher means that it did not take the call, so the answer must come from
    // here.
    const std::string name = call.name;
    if (!dispatch_(std::move(call), respond)) respond(Reply::reject(refusal::command_not_found(name)));
    return;
  }
  auto admission = decide_plugin_call(permissions_, call.name, caller);
  if (!admission) {
    log::debugf(kPageHostLog, "Refused {}", call.name);
    respond(Reply::reject(admission.error()));
    return;
  }
  // Updater calls answer later from the task pool, so nothing is sent here. Without an updater, or
  // with a raw body, the call goes on to plugin_call(), which rejects it.
  if (admission->component == "updater" && updater_ != nullptr && !call.raw_body) {
    updater_call(*admission, call, respond);
    return;
  }
  Reply reply;
  // An exception, for example from a JSON value of the wrong type, becomes a rejection, so the
  // page still gets its answer.
  try {
    reply = plugin_call(*admission, call);
  } catch (const std::exception& e) {
    reply = Reply::reject(std::string(e.what()));
  }
  if (admission->component == "clipboard-manager") json::wipe_texts(call.args);  // the secret, once it is copied
  respond(std::move(reply));
}

Reply PageHost::plugin_call(const Admission& a, const Call& call) {
  if (call.raw_body) return Reply::reject("Command " + call.name + " expects JSON arguments");
  if (a.component == "app") return app_call(a.command);
  if (a.component == "event") return event_call(a.command, call.args);
  if (a.component == "opener") return opener_call(a, call.args);
  if (a.component == "process") return process_call(a.command);
  if (a.component == "clipboard-manager") return clipboard_call(a.command, call.args);
  if (a.component == "resources" && a.command == "close") {
    const auto& args = call.args;
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned())
      return Reply::reject(refusal::invalid_args("close", "rid", refusal::missing_key("close", "rid")));
    const auto rid = args["rid"].get<std::uint64_t>();
    std::lock_guard lock(mu_);
    // The range test comes before the cast: 4294967297 would otherwise wrap to 1 and close that
    // resource.
    if (rid > UINT32_MAX || resources_.erase(static_cast<std::uint32_t>(rid)) == 0)
      return Reply::reject("resource id " + std::to_string(rid) + " is invalid");
    return Reply::resolve(nullptr);
  }
  // Admitted by the page permissions, but this host offers no such component command.
  return Reply::reject("Command " + call.name + " not available");
}

Reply PageHost::app_call(const std::string& command) {
  if (command == "version" || command == "framework_version") return Reply::resolve(identity_.version);
  if (command == "name") return Reply::resolve(identity_.product_name);
  if (command == "identifier") return Reply::resolve(identity_.identifier);
  if (command == "bundle_type") return Reply::resolve(nullptr);  // not installed from a package of ours
  if (command == "register_listener" || command == "remove_listener") return Reply::resolve(nullptr);
  return Reply::reject("Command plugin:app|" + command + " not available");
}

Reply PageHost::event_call(const std::string& command, const nlohmann::json& args) {
  // Each event command, unlisten included, must carry a valid event name first. string_arg() also
  // proves that `args` is an object, which the value() calls below rely on.
  auto event = string_arg(args, command, "event");
  if (!event) return Reply::reject(event.error());
  if (!valid_event_name(*event))
    return Reply::reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  if (command == "listen") {
    std::lock_guard lock(mu_);
    // The page sends this id back as eventId in unlisten. The same event may be listened to more
    // than once, each time under a new id.
    const std::uint32_t id = next_listener_++;
    listeners_[id] = *event;
    return Reply::resolve(id);
  }
  if (command == "unlisten") {
    if (!args.contains("eventId") || !args["eventId"].is_number_unsigned())
      return Reply::reject(refusal::invalid_args(command, "eventId", refusal::missing_key(command, "eventId")));
    std::lock_guard lock(mu_);
    listeners_.erase(args["eventId"].get<std::uint32_t>());
    return Reply::resolve(nullptr);
  }
  const nlohmann::json payload = args.value("payload", nlohmann::json());
  if (command == "emit") {
    // The lock must not be held here: emitting may come straight back through deliver(), which
    // takes mu_.
    app_.emit(*event, payload);
    return Reply::resolve(nullptr);
  }
  if (command == "emit_to") {
    // The one window is "main"; a target naming another window reaches no one.
    const nlohmann::json target = args.value("target", nlohmann::json());
    const bool to_main =
        (target.is_string() && target == "main") ||
        (target.is_object() && (target.value("label", "") == "main" || target.value("kind", "") == "Any"));
    if (to_main) app_.emit(*event, payload);
    return Reply::resolve(nullptr);
  }
  return Reply::reject("Command plugin:event|" + command + " not available");
}

Reply PageHost::clipboard_call(const std::string& command, const nlohmann::json& args) {
  if (command != "write_secret" || !secret_clipboard_)
    return Reply::reject("Command plugin:clipboard-manager|" + command + " not available");
  if (!args.is_object() || !args.contains("text"))
    return Reply::reject(refusal::invalid_args(command, "text", refusal::missing_key(command, "text")));
  const nlohmann::json& text = args["text"];
  if (!text.is_string() || text.get_ref<const std::string&>().empty())
    return Reply::reject(refusal::invalid_args(command, "text", "expected a text that is not empty"));
  // The text is handed over by reference into the arguments, so no further copy is made here;
  // handle() wipes those arguments once this method has returned.
  if (!secret_clipboard_(text.get_ref<const std::string&>())) return Reply::reject("the clipboard cannot be written");
  return Reply::resolve(nullptr);
}

// Both open commands keep one order: the argument's type, the refusal of `with`, the scope check,
// and only then the system's opener.
Reply PageHost::opener_call(const Admission& a, const nlohmann::json& args) {
  if (a.command == "open_url") {
    auto url = string_arg(args, a.command, "url");
    if (!url) return Reply::reject(url.error());
    if (auto r = refuse_with(args)) return *r;
    if (!url_in_scope(*url, a.command_scope, a.component_scope))
      return Reply::reject("Not allowed to open url " + *url);
    if (auto opened = opener_.open_url(*url); !opened) return Reply::reject(opened.error());
    return Reply::resolve(nullptr);
  }
  if (a.command == "open_path") {
    auto path = string_arg(args, a.command, "path");
    if (!path) return Reply::reject(path.error());
    if (auto r = refuse_with(args)) return *r;
    if (!path_in_scope(*path, a.command_scope, a.component_scope, app_cache_))
      return Reply::reject("Not allowed to open path " + *path);
    if (auto opened = opener_.open_path(*path); !opened) return Reply::reject(opened.error());
    return Reply::resolve(nullptr);
  }
  if (a.command == "reveal_item_in_dir") {
    std::vector<fs::path> paths;
    // `paths` is used when it is a list, otherwise the single `path`. An empty list passes the
    // checks and reaches the opener with nothing to show.
    if (args.is_object() && args.contains("paths") && args["paths"].is_array()) {
      for (const auto& p : args["paths"]) {
        if (!p.is_string()) return Reply::reject(refusal::invalid_args(a.command, "paths", "expected a list of paths"));
        paths.emplace_back(p.get<std::string>());
      }
    } else {
      auto path = string_arg(args, a.command, "path");
      if (!path) return Reply::reject(path.error());
      paths.emplace_back(*path);
    }
    // The paths are all checked before the opener is called, so one bad entry rejects the whole
    // request. With an error code passed, exists() reports a file system error as false instead of
    // throwing.
    for (const auto& p : paths) {
      std::error_code ec;
      if (!p.is_absolute() || !fs::exists(p, ec)) return Reply::reject("Path does not exist: " + p.string());
    }
    if (auto shown = opener_.reveal(paths); !shown) return Reply::reject(shown.error());
    return Reply::resolve(nullptr);
  }
  return Reply::reject("Command plugin:opener|" + a.command + " not available");
}

}  // namespace velmoran::host
