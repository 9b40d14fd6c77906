// Unlock cost against the cost of one SQLCipher key derivation, measured in one run:
//   unlock / derivation, and the slowest of the first 100 get_patients calls after
//   the unlock / derivation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "db/sqlite.hpp"
#include "host/application.hpp"
#include "host/logging.hpp"

using namespace velmoran;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One passphrase key derivation: the first read of a keyed file derives the key.
double derivation_seconds(const fs::path& dir) {
  const fs::path p = dir / "kdf.db";
  {
    auto conn = db::Connection::open(p);
    if (!conn || !conn->key("benchmark-passphrase") || !conn->exec("CREATE TABLE t(a)")) std::abort();
  }
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto conn = db::Connection::open(p);
    if (!conn || !conn->key("benchmark-passphrase")) std::abort();
    const auto t = Clock::now();
    if (!conn->exec("SELECT count(*) FROM sqlite_master")) std::abort();  // reads page 1: derives the key
    best = std::min(best, seconds_since(t));
  }
  return best;
}

host::Reply call(host::Application& app, const std::string& name, nlohmann::json args) {
  return app::run_command(app, host::Call{name, std::move(args), false});
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/velmoran-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  log::set_stdout_enabled(false);

  const double kdf = derivation_seconds(dir);
  {
    host::Application app;
    if (!app::prepare(app)) return 1;
    app::setup_hook(app);
    if (!call(app, "init_database", {{"password", "benchmark-pw"}}).ok) return 1;  // create
  }
  host::Application app;
  if (!app::prepare(app)) return 1;
  app::setup_hook(app);
  const auto t = Clock::now();
  const auto unlocked = call(app, "init_database", {{"password", "benchmark-pw"}});
  const double unlock = seconds_since(t);
  if (!unlocked.ok) return 1;
  double slowest = 0;
  for (int i = 0; i < 100; ++i) {
    const auto c = Clock::now();
    call(app, "get_patients", nlohmann::json::object());
    slowest = std::max(slowest, seconds_since(c));
  }
  std::printf("key derivation:                 %.1f ms\n", kdf * 1e3);
  std::printf("unlock / derivation:            %.2f\n", unlock / kdf);
  std::printf("slowest get_patients / derivation: %.4f\n", slowest / kdf);
  fs::remove_all(dir);
  return 0;
}
