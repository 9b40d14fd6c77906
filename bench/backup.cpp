// create_backup of a 50 MiB encrypted store against `zip -6` of the same three
// files, measured in one run, rounds alternating:
//   time:   create_backup through the command path / zip -6 (wall clock);
//   memory: what create_backup adds to the peak resident set of the program, and
//   that peak as a whole.
// create_backup runs in a child process of its own (this program again, with an
// unlocked store); it resets its peak (/proc/self/clear_refs "5") right before the
// call and reads VmHWM right after: the process's whole resident set at its
// highest during the backup, against its resident set just before. zip's peak is
// its ru_maxrss from wait4. The copies' pages are page cache, as zip's reads are.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "db/database_state.hpp"
#include "host/application.hpp"
#include "host/logging.hpp"

using namespace velmoran;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPassword = "benchmark-pw";
constexpr int kRounds = 7;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

host::Reply call(host::Application& app, const std::string& name, nlohmann::json args) {
  return app::run_command(app, host::Call{name, std::move(args), false});
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::atol(line.c_str() + std::string_view(field).size());
  return -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Child: unlock, then one create_backup; prints seconds, peak KiB, resident KiB before.
int child_backup() {
  log::set_stdout_enabled(false);
  host::Application app;
  if (!app::prepare(app)) return 1;
  app::setup_hook(app);
  if (!call(app, "init_database", {{"password", kPassword}}).ok) return 1;
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = status_kib("VmRSS:");
  const auto t = Clock::now();
  const auto made = call(app, "create_backup", nlohmann::json::object());
  const double secs = seconds_since(t);
  const long peak = status_kib("VmHWM:");
  if (!made.ok) {
    std::fprintf(stderr, "create_backup failed: %s\n", made.value.dump().c_str());
    return 1;
  }
  std::printf("%.6f %ld %ld\n", secs, peak, before);
  return 0;
}

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  long before_kib = 0;
};

// Runs argv in a child (in `cwd`), its stdout into `out`; wall time and ru_maxrss.
bool run_child(const std::vector<std::string>& argv, const fs::path& cwd, std::string* out, Run& run) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return false;
  const auto t = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  run.seconds = seconds_since(t);
  run.peak_kib = ru.ru_maxrss;
  if (out) *out = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--child-backup") return child_backup();
  // Another store size in MiB (default 50), to see that the memory does not follow it.
  const std::uintmax_t store_size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50) << 20;

  char tmpl[] = "/tmp/velmoran-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  log::set_stdout_enabled(false);
  const std::string load_before = loadavg();

  fs::path data;
  {
    host::Application app;
    if (!app::prepare(app)) return 1;
    app::setup_hook(app);
    if (!call(app, "init_database", {{"password", kPassword}}).ok) return 1;
    data = call(app, "get_database_path", nlohmann::json::object()).value.get<std::string>();
    data = data.parent_path();
    // Settings rows of random text until the encrypted file holds 50 MiB.
    auto state = app.state<db::DatabaseState>();
    for (int batch = 0; fs::file_size(data / "velmoran.db") < store_size; ++batch) {
      auto filled = state->with_connection([&](db::PooledConnection& c) -> Status {
        const std::string sql =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
            "INSERT INTO app_settings (key, value) SELECT 'bench-" +
            std::to_string(batch) + "-' || i, hex(randomblob(2500)) FROM n";
        if (auto r = c.conn().exec(sql); !r) return std::unexpected(AppError::internal(r.error().message));
        return {};
      });
      if (!filled) {
        std::fprintf(stderr, "fill failed: %s\n", filled.error().to_string().c_str());
        return 1;
      }
    }
  }
  const auto db_size = fs::file_size(data / "velmoran.db");
  const fs::path backups = dir / "Documents/Velmoran/Backups";
  const fs::path zip_out = dir / "zip-6.zip";

  std::vector<double> ratios, backup_s, zip_s, backup_peak, backup_base, zip_peak;
  for (int round = 0; round < kRounds; ++round) {
    Run b, z;
    std::string out;
    auto backup = [&] {
      Run wall;
      if (!run_child({"/proc/self/exe", "--child-backup"}, dir, &out, wall)) return false;
      if (std::sscanf(out.c_str(), "%lf %ld %ld", &b.seconds, &b.peak_kib, &b.before_kib) != 3) return false;
      fs::remove_all(backups);
      return true;
    };
    auto zip = [&] {
      fs::remove(zip_out);
      const bool ok =
          run_child({"/usr/bin/zip", "-6", "-q", zip_out.string(), "velmoran.db", "password.key", "recovery.key"}, data,
                    nullptr, z);
      fs::remove(zip_out);
      return ok;
    };
    // Alternate which goes first, so that neither always meets a warmer cache.
    const bool ok = round % 2 ? (zip() && backup()) : (backup() && zip());
    if (!ok) {
      std::fprintf(stderr, "round %d failed\n", round);
      return 1;
    }
    ratios.push_back(b.seconds / z.seconds);
    backup_s.push_back(b.seconds);
    zip_s.push_back(z.seconds);
    backup_peak.push_back(static_cast<double>(b.peak_kib) / 1024);
    backup_base.push_back(static_cast<double>(b.before_kib) / 1024);
    zip_peak.push_back(static_cast<double>(z.peak_kib) / 1024);
  }

  std::printf("store: %.1f MiB encrypted (velmoran.db), %d rounds, medians\n", static_cast<double>(db_size) / (1 << 20),
              kRounds);
  std::printf("create_backup:                       %.3f s\n", median(backup_s));
  std::printf("zip -6:                              %.3f s\n", median(zip_s));
  std::printf("create_backup / zip -6 (time):       %.2f  (rounds:", median(ratios));
  for (double r : ratios) std::printf(" %.2f", r);
  std::printf(")\n");
  std::vector<double> added;
  for (std::size_t i = 0; i < backup_peak.size(); ++i) added.push_back(backup_peak[i] - backup_base[i]);
  std::printf("peak memory added by create_backup:  %.1f MiB (max %.1f)\n", median(added),
              *std::max_element(added.begin(), added.end()));
  std::printf("peak of the whole process during it: %.1f MiB (an unlocked program resident before: %.1f MiB)\n",
              median(backup_peak), median(backup_base));
  std::printf("peak memory of zip -6:               %.1f MiB\n", median(zip_peak));
  std::printf("load average: before %s, after %s (%ld cores)\n", load_before.c_str(), loadavg().c_str(),
              ::sysconf(_SC_NPROCESSORS_ONLN));
  fs::remove_all(dir);
  return 0;
}
