// The page's updater and process commands. Checks, downloads and installations
// run on the task pool and answer from there; progress goes to the event the page
// named as its channel.
#include <mutex>

#include "host/application.hpp"
#include "host/logging.hpp"
#include "host/page_host.hpp"
#include "host/refusals.hpp"
#include "host/updater.hpp"

namespace velmoran::host {

namespace {

constexpr std::string_view kPageUpdaterLog = "velmoran_lib::host::updater";

// An update the page holds by handle: the release and, once downloaded and
// verified, its file waiting beside the executable.
struct PendingUpdate {
  updater::Release release;
  // Held for the whole download and installation, so two commands on the same handle run one after
  // the other and neither sees `download` half changed.
  std::mutex mu;
  // Set only by a successful download; emptied by the start of a new one and by every attempt to
  // install.
  std::optional<SafeSave> download;
};

// Turns the updater's callbacks into {"event", "data"} messages for the page. It lives on the
// job's stack and refers to the application without owning it.
class ChannelProgress final : public updater::Progress {
 public:
  ChannelProgress(Application& app, std::string channel) : app_(app), channel_(std::move(channel)) {}
  void started(std::optional<std::uint64_t> length) override {
    // A null contentLength tells the page that the total size is unknown.
    send({{"event", "Started"},
          {"data", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json(nullptr)}}}});
  }
  void chunk(std::size_t length) override { send({{"event", "Progress"}, {"data", {{"chunkLength", length}}}}); }
  void finished() override { send({{"event", "Finished"}}); }

 private:
  void send(const nlohmann::json& message) {
    // An empty channel means the page named no event; the download then runs without reports.
    if (!channel_.empty()) app_.emit(channel_, message);
  }
  Application& app_;
  std::string channel_;
};

// Reads the page's options. A missing or null key keeps the default in CheckOptions, while a wrong
// type refuses the whole check instead of being ignored. The contains() tests must come first,
// because a const JSON object may not be indexed with a key it lacks.
std::expected<updater::CheckOptions, std::string> check_options(const nlohmann::json& args) {
  updater::CheckOptions o;
  if (!args.is_object()) return o;
  if (args.contains("headers") && !args["headers"].is_null()) {
    const auto& h = args["headers"];
    if (!h.is_object()) return std::unexpected(refusal::invalid_args("check", "headers", "expected a map of texts"));
    for (const auto& [name, value] : h.items()) {
      if (!value.is_string())
        return std::unexpected(refusal::invalid_args("check", "headers", "expected a map of texts"));
      o.headers[name] = value.get<std::string>();
    }
  }
  if (args.contains("timeout") && !args["timeout"].is_null()) {
    // Negative and fractional numbers are refused here, so the conversion below can neither wrap
    // nor round.
    if (!args["timeout"].is_number_unsigned())
      return std::unexpected(refusal::invalid_args("check", "timeout", "expected milliseconds"));
    o.timeout = std::chrono::milliseconds(args["timeout"].get<std::uint64_t>());
  }
  if (args.contains("target") && !args["target"].is_null()) {
    if (!args["target"].is_string())
      return std::unexpected(refusal::invalid_args("check", "target", "expected a text"));
    o.target = args["target"].get<std::string>();
  }
  // Downgrades are never installed, and the feed is reached directly.
  if (args.contains("allowDowngrades") && args["allowDowngrades"] == true)
    return std::unexpected(std::string("Downgrades are not allowed"));
  if (args.contains("proxy") && !args["proxy"].is_null())
    return std::unexpected(std::string("A proxy for the update check is not supported"));
  return o;
}

}  // namespace

void PageHost::updater_call(const Admission& a, const Call& call, const Responder& respond) {
  const std::string command = a.command;
  const nlohmann::json args = call.args;
  std::shared_ptr<PendingUpdate> pending;
  std::string channel;
  if (command != "check") {
    // The range is tested on 64 bits before the value is narrowed: 4294967296 would otherwise
    // become handle 0. A number too large for the signed type, such as 18446744073709551615, reads
    // as -1 and is refused as well.
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer() ||
        args["rid"].get<std::int64_t>() < 0 || args["rid"].get<std::int64_t>() > UINT32_MAX) {
      respond(Reply::reject(refusal::invalid_args(command, "rid", refusal::missing_key(command, "rid"))));
      return;
    }
    pending = std::static_pointer_cast<PendingUpdate>(resource(args["rid"].get<std::uint32_t>()));
    if (!pending) {
      respond(Reply::reject("resource id " + std::to_string(args["rid"].get<std::int64_t>()) + " is invalid"));
      return;
    }
    // Only the downloading commands report progress, so an onEvent sent with "install" is neither
    // checked nor used.
    if (command != "install" && args.contains("onEvent") && !args["onEvent"].is_null()) {
      if (!args["onEvent"].is_string() || !valid_event_name(args["onEvent"].get<std::string>())) {
        respond(Reply::reject(refusal::invalid_args(command, "onEvent", "expected the name of an event")));
        return;
      }
      channel = args["onEvent"].get<std::string>();
    }
  }
  const updater::Updater& up = *updater_;
  // Runs later on a pool thread, so it copies what belongs to this call; the shared pointer keeps
  // the update alive even if the page closes its handle meanwhile. `this` and `up` are only
  // referred to and must outlive the job.
  auto job = [this, &up, command, args, pending, channel, respond] {
    Reply reply;
    // Whatever throws below becomes a rejection, so the page's call still gets its answer.
    try {
      if (command == "check") {
        auto options = check_options(args);
        if (!options) return respond(Reply::reject(options.error()));
        auto found = up.check(*options);
        if (!found) {
          log::error(kPageUpdaterLog, "Update check failed: " + found.error());
          return respond(Reply::reject(found.error()));
        }
        // Two layers: the outer result says whether the check worked, the inner one whether there
        // is an update. Null tells the page there is none.
        if (!*found) return respond(Reply::resolve(nullptr));
        auto update = std::make_shared<PendingUpdate>();
        update->release = **found;
        const auto& r = update->release;
        nlohmann::ordered_json record;
        record["currentVersion"] = up.settings().current_version;
        record["version"] = r.version_text;
        record["date"] = r.pub_date ? nlohmann::ordered_json(*r.pub_date) : nlohmann::ordered_json(nullptr);
        record["body"] = r.notes ? nlohmann::ordered_json(*r.notes) : nlohmann::ordered_json(nullptr);
        record["rawJson"] = r.raw;
        nlohmann::ordered_json out;
        // Registered only once the record is complete, so an exception while building it leaves no
        // handle behind. The ordered JSON keeps rid as the first key.
        out["rid"] = add_resource(update);
        for (auto& [k, v] : record.items()) out[k] = v;
        log::info(kPageUpdaterLog, "Update available: " + r.version_text);
        return respond(Reply::resolve(std::move(out)));
      }
      std::lock_guard lock(pending->mu);
      if (command == "download" || command == "download_and_install") {
        ChannelProgress progress(app_, channel);
        // The earlier file is dropped first, so after a failed second download "install" is
        // refused rather than installing the old file.
        pending->download.reset();
        auto file = up.download(pending->release, progress);
        if (!file) {
          log::error(kPageUpdaterLog, "Update download failed: " + file.error());
          return respond(Reply::reject(file.error()));
        }
        pending->download = std::move(*file);
        // "download" ends here; "download_and_install" goes on below with the file it just stored.
        if (command == "download") return respond(Reply::resolve(nullptr));
      }
      // Empty when "install" comes before a successful download or after an earlier attempt used
      // the file up.
      if (!pending->download) return respond(Reply::reject(std::string("The update has not been downloaded")));
      auto installed = up.install(*pending->download);
      // Done before the result is examined: a failed installation also needs a new download.
      pending->download.reset();
      if (!installed) {
        log::error(kPageUpdaterLog, installed.error());
        return respond(Reply::reject(installed.error()));
      }
      respond(Reply::resolve(nullptr));
    } catch (const std::exception& e) {
      respond(Reply::reject(std::string(e.what())));
    }
  };
  // The job holds its own copy of respond, so this one still works after the move and answers for
  // a job the pool did not take.
  if (!app_.task_pool().post(std::move(job))) respond(Reply::reject(std::string("The application is shutting down")));
}

Reply PageHost::process_call(const std::string& command) {
  if (command != "restart") return Reply::reject("Command plugin:process|" + command + " not available");
  // The normal exit runs first (running tasks finish, the exit backup is
  // written); the entry then starts the program's file again.
  log::info(kPageUpdaterLog, "Restart requested by the page");
  // Requested before quit(), so the wish to restart is already known when the exit begins.
  app_.request_restart();
  app_.quit();
  return Reply::resolve(nullptr);
}

}  // namespace velmoran::host
