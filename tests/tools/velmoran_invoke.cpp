// Command-level test harness: the program's states, dispatcher and paths, no window.
// Reads one JSON call ["name", {args}] per line from stdin and prints, per reply,
// "resolve <json>" or "reject <json>". Options:
//   --concurrent  send every call at once (replies print as they finish)
//   --no-exit     skip the exit path (automatic backup) at the end
//   --quiet-log   keep log lines off standard output (they still go to the file)
// VELMORAN_TEST_NOW="YYYY-MM-DDTHH:MM:SS" fixes the clock at that local time (in
// the zone TZ names) for every date the commands record or compare.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "host/application.hpp"
#include "host/clock.hpp"
#include "host/logging.hpp"
#include "host/paths.hpp"
#include "host/single_instance.hpp"
#include "host/refusals.hpp"
#include "json/bounded_parse.hpp"
#include "json/dump.hpp"
#include "json/secret.hpp"

using namespace velmoran;

int main(int argc, char** argv) {
  bool concurrent = false, run_exit = true, quiet_log = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--concurrent") == 0)
      concurrent = true;
    else if (std::strcmp(argv[i], "--no-exit") == 0)
      run_exit = false;
    else if (std::strcmp(argv[i], "--quiet-log") == 0)
      quiet_log = true;
    else {
      std::cerr << "unknown option " << argv[i] << "\n";
      return 2;
    }
  }
  if (quiet_log) log::set_stdout_enabled(false);
  if (const char* fixed = std::getenv("VELMORAN_TEST_NOW"); fixed != nullptr && *fixed != '\0') {
    const auto instant = host::parse_local_datetime(fixed);
    if (!instant) {
      std::cerr << "VELMORAN_TEST_NOW must be YYYY-MM-DDTHH:MM:SS\n";
      return 2;
    }
    host::set_fixed_now(*instant);
  }

  // The same lock as the program: two processes writing one store tear its backups.
  std::unique_ptr<host::SingleInstance> instance;
  if (auto data = host::paths::app_data_dir()) {
    instance = host::SingleInstance::acquire(*data);
    if (!instance) {
      std::cerr << "another Velmoran process uses " << data->string() << "\n";
      return 1;
    }
  }
  host::Application app;
  if (auto ctx = app::prepare(app); !ctx) {
    std::cerr << ctx.error() << "\n";
    return 1;
  }
  app.set_event_sink([](const std::string& event, const nlohmann::json& payload) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    std::cout << "event " << nlohmann::json{{"event", event}, {"payload", payload}}.dump() << std::endl;
  });
  app::setup_hook(app);

  std::mutex out_mu;
  auto print = [&](const host::Reply& r) {
    std::lock_guard lock(out_mu);
    std::cout << (r.ok ? "resolve " : "reject ") << json::dump(r.value) << std::endl;
  };

  std::vector<std::future<void>> waiting;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = json::parse_bounded_call(line);
    json::wipe(line);  // may hold a password
    auto& call_json = parsed.value;
    if (!call_json.is_array() || call_json.empty() || !call_json[0].is_string()) {
      print(host::Reply::reject("harness: a line must be [\"name\", {args}]"));
      continue;
    }
    host::Call call;
    call.name = call_json[0].get<std::string>();
    if (parsed.too_deep) {
      print(host::Reply::reject(host::refusal::too_deep(call.name, parsed.deep_key)));
      continue;
    }
    call.args = call_json.size() > 1 ? std::move(call_json[1]) : nlohmann::json::object();
    json::wipe_texts(call_json);
    auto done = std::make_shared<std::promise<void>>();
    waiting.push_back(done->get_future());
    const std::string name = call.name;
    const bool taken = app::invoke_handler(app, std::move(call), [done, &print](host::Reply r) {
      print(r);
      host::reply_delivered(r);
      done->set_value();
    });
    if (!taken) {
      print(host::Reply::reject(host::refusal::command_not_found(name)));
      done->set_value();
    }
    if (!concurrent) waiting.back().wait();
  }
  for (auto& f : waiting) f.wait();
  if (run_exit) app::on_exit(app);
  log::shutdown_file_logging();
  return 0;
}
