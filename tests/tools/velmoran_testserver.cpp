// The program without its window, serving the embedded page and the bridge over
// HTTP on 127.0.0.1 for browser tests: the same start-up, states, dispatcher,
// asset handler and page permissions as the window.
//
// Prints one line on standard output once it listens:
//   velmoran-testserver listening http://127.0.0.1:<port>/ token <token>
// Requests must carry the token as cookie "velmoran-token" (or header
// "X-Velmoran-Token"). Runs until standard input closes or SIGTERM/SIGINT, then
// takes the program's exit path. Links and files the page asks to open are only
// logged ("opener: …" on standard error), never opened. A restart the page asks
// for (after an update) takes the exit path and starts this file again.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "host/application.hpp"
#include "host/logging.hpp"
#include "host/single_instance.hpp"
#include "host/page_host.hpp"
#include "host/page_server.hpp"
#include "host/clock.hpp"
#include "host/paths.hpp"
#include "host/updater.hpp"

using namespace velmoran;

namespace {

class LoggingOpener final : public host::SystemOpener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override { return note("url " + url); }
  std::expected<void, std::string> open_path(const std::filesystem::path& p) override {
    return note("path " + p.string());
  }
  std::expected<void, std::string> reveal(const std::vector<std::filesystem::path>& paths) override {
    std::string all;
    for (const auto& p : paths) all += " " + p.string();
    return note("reveal" + all);
  }

 private:
  static std::expected<void, std::string> note(const std::string& what) {
    std::cerr << "opener: " << what << std::endl;
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool log_stdout = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--log-stdout") == 0)
      log_stdout = true;
    else {
      std::cerr << "usage: velmoran-testserver [--log-stdout]\n";
      return 2;
    }
  }
  // Standard output carries the one "listening" line unless asked otherwise.
  log::set_stdout_enabled(log_stdout);

  // Signals are taken by sigwait below, on no other thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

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
  auto ctx = app::prepare(app);
  if (!ctx) {
    std::cerr << ctx.error() << "\n";
    return 1;
  }
  app::setup_hook(app);

  LoggingOpener opener;
  auto cache = host::paths::app_cache_dir();
  host::PageHost page(
      app, app::page_identity(*ctx), ctx->permissions,
      [&app](host::Call call, host::Responder respond) { return app::invoke_handler(app, std::move(call), respond); },
      opener, cache ? *cache : std::filesystem::path());
  const auto self = host::updater::running_executable();
  // A test tool never asks the built-in feed and never replaces its own file:
  // both only as the test environment names them.
  auto update_settings = app::updater_settings(*ctx);
  if (std::getenv("VELMORAN_TEST_UPDATE_ENDPOINT") == nullptr) update_settings.endpoints.clear();
  if (std::getenv("VELMORAN_TEST_UPDATE_EXECUTABLE") == nullptr) update_settings.executable.clear();
  const host::updater::Updater updater(update_settings);
  host::updater::remove_interrupted_downloads(update_settings.executable);
  page.set_updater(&updater);
  app.set_quit([] { ::kill(::getpid(), SIGTERM); });
  host::PageServer server(page, ctx->assets, ctx->page, host::fresh_token());
  auto port = server.start();
  if (!port) {
    std::cerr << port.error() << "\n";
    return 1;
  }
  std::cout << "velmoran-testserver listening " << server.origin() << "/ token " << server.token() << std::endl;

  // Standard input: "now YYYY-MM-DDTHH:MM:SS" fixes the clock for what follows
  // (a flow that needs invoices issued weeks ago), "now" alone releases it; each
  // is answered "now set". The server ends when its input closes.
  std::thread([] {
    std::string pending;
    char buf[256];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;) {
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        const std::string line = pending.substr(0, end);
        if (line == "now") {
          host::set_fixed_now(std::nullopt);
        } else if (line.starts_with("now ")) {
          const auto instant = host::parse_local_datetime(line.substr(4));
          if (!instant) {
            std::cout << "now refused: " << line.substr(4) << std::endl;
            continue;
          }
          host::set_fixed_now(*instant);
        } else {
          continue;
        }
        std::cout << "now set" << std::endl;
      }
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int sig = 0;
  sigwait(&stop_signals, &sig);

  server.stop();
  app::on_exit(app);
  const bool restart = app.restart_requested() && self;
  log::shutdown_file_logging();
  std::cout.flush();
  if (restart) ::execv(self->c_str(), argv);
  std::_Exit(0);  // the stdin reader may still be blocked in read()
}
