// List commands at 1,000 and 10,000 patients, filled through the commands
// (therapies, 20 sessions with notes for every 10th patient, invoices, dunning
// letters). For each list command, measured in one run at each page-cache size:
//   time at 10k / time at 1k, and time / the same statements plus JSON on a bare
//   SQLCipher connection (the statements the command ran, captured by a trace).
// Medians of several runs. Also the page cache the pooled connections hold.
#include <sqlite3.h>

#include <map>

#include "crypto/keys.hpp"
#include "db/database_state.hpp"
#include "db/unlock.hpp"
#include "practice.hpp"

using namespace velmoran;
using namespace velmoran::bench;

namespace {

constexpr int kRuns = 9;
constexpr int kCacheMiB[] = {2, 8, 32};

struct ListCommand {
  const char* name;
  nlohmann::json args;
};

const std::vector<ListCommand>& list_commands() {
  static const std::vector<ListCommand> all = {
      {"get_patients", nlohmann::json::object()},
      {"search_patients", {{"query", "Patient 00"}}},
      {"get_therapien", nlohmann::json::object()},
      {"get_termine", nlohmann::json::object()},
      {"get_sitzungen", nlohmann::json::object()},
      {"get_unbilled_sitzungen", nlohmann::json::object()},
      {"get_rechnungen", nlohmann::json::object()},
      {"get_ueberfaellige_rechnungen", nlohmann::json::object()},
      {"get_mahnungen", nlohmann::json::object()},
  };
  return all;
}

// Statements the pooled connections run while `on`, with their bound values.
struct Capture {
  bool on = false;
  std::vector<std::string> sql;
};

int on_statement(unsigned, void* ctx, void* stmt, void*) {
  auto* capture = static_cast<Capture*>(ctx);
  if (!capture->on) return 0;
  if (char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
    std::string sql(text);
    sqlite3_free(text);
    if (!sql.starts_with("--")) capture->sql.push_back(std::move(sql));
  }
  return 0;
}

// Runs `f(Connection&)` on each of the pool's 15 connections.
template <class F>
void on_every_connection(host::Application& app, F f) {
  auto state = app.state<db::DatabaseState>();
  (void)state->with_lock([&](std::shared_ptr<db::Pool>& pool) -> Status {
    std::vector<db::PooledConnection> all;
    for (int i = 0; i < 15; ++i) {
      auto c = pool->get();
      if (!c) std::abort();
      f(c->conn());
      all.push_back(std::move(*c));
    }
    return {};
  });
}

// The captured statements on a bare connection, their rows as JSON objects.
std::size_t replay(db::Connection& conn, const std::vector<std::string>& statements) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& sql : statements) {
    auto st = conn.prepare(sql);
    if (!st) std::abort();
    for (;;) {
      auto row = st->step();
      if (!row) std::abort();
      if (!*row) break;
      nlohmann::ordered_json obj = nlohmann::ordered_json::object();
      for (int c = 0; c < st->column_count(); ++c) {
        const char* name = sqlite3_column_name(st->raw(), c);
        switch (sqlite3_column_type(st->raw(), c)) {
          case SQLITE_INTEGER: obj[name] = st->int64(c); break;
          case SQLITE_FLOAT: obj[name] = st->real(c); break;
          case SQLITE_NULL: obj[name] = nullptr; break;
          default: obj[name] = st->text(c); break;
        }
      }
      out.push_back(std::move(obj));
    }
  }
  return out.dump().size();
}

struct Figures {
  double command = 0;  // seconds, median
  double bare = 0;
};

// [cache MiB][command] -> figures, plus the page cache the pool holds afterwards.
struct ScaleRun {
  std::map<int, std::map<std::string, Figures>> by_cache;
  std::map<int, std::pair<std::int64_t, std::int64_t>> cache_used;  // all 15 connections, the largest one
};

ScaleRun measure(int patients) {
  Home home;
  ScaleRun run;
  host::Application app;
  if (!app::prepare(app)) std::exit(1);
  app::setup_hook(app);
  const std::string password = "benchmark-pw";
  must(app, "init_database", {{"password", password}});
  const auto t = Clock::now();
  fill_practice(app, patients);
  std::fprintf(stderr, "filled %d patients in %.0f s\n", patients, seconds_since(t));

  const fs::path db_path = must(app, "get_database_path", nlohmann::json::object()).value.get<std::string>();
  auto master = crypto::read_master_key(db_path.parent_path() / "password.key", password);
  if (!master) std::exit(1);
  const std::string page_key = db::derive_page_key(db_path, *master);

  Capture capture;
  on_every_connection(app, [&](db::Connection& c) { sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, on_statement, &capture); });

  for (int mib : kCacheMiB) {
    const std::string pragma = fmt::format("PRAGMA cache_size = -{}", mib * 1024);
    on_every_connection(app, [&](db::Connection& c) {
      if (!c.exec(pragma)) std::abort();
    });
    auto bare = db::Connection::open(db_path);
    if (!bare || !bare->key(page_key) || !bare->exec(pragma)) std::exit(1);
    for (const auto& cmd : list_commands()) {
      capture.sql.clear();
      capture.on = true;
      must(app, cmd.name, cmd.args);  // also warms the cache
      capture.on = false;
      const auto statements = capture.sql;
      std::vector<double> c_runs, b_runs;
      for (int i = 0; i < kRuns; ++i) {
        const auto c = Clock::now();
        must(app, cmd.name, cmd.args);
        c_runs.push_back(seconds_since(c));
      }
      replay(*bare, statements);
      for (int i = 0; i < kRuns; ++i) {
        const auto b = Clock::now();
        replay(*bare, statements);
        b_runs.push_back(seconds_since(b));
      }
      run.by_cache[mib][cmd.name] = {median(c_runs), median(b_runs)};
    }
    std::int64_t total = 0, largest = 0;
    on_every_connection(app, [&](db::Connection& c) {
      int used = 0, high = 0;
      sqlite3_db_status(c.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
      total += used;
      largest = std::max<std::int64_t>(largest, used);
    });
    run.cache_used[mib] = {total, largest};
  }
  on_every_connection(app, [&](db::Connection& c) { sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); });
  const auto size = fs::file_size(db_path);
  std::fprintf(stderr, "database of %d patients: %.1f MiB\n", patients, static_cast<double>(size) / (1 << 20));
  return run;
}

}  // namespace

int main() {
  log::set_stdout_enabled(false);
  const ScaleRun small = measure(1000);
  const ScaleRun large = measure(10000);
  for (int mib : kCacheMiB) {
    std::printf("page cache %d MiB per connection (pool of 15 holds %.1f MiB after the lists, at most %d MiB)\n", mib,
                static_cast<double>(large.cache_used.at(mib).first) / (1 << 20), 15 * mib);
    std::printf("  %-30s %9s %9s %8s %10s %10s\n", "command", "1k ms", "10k ms", "10k/1k", "cmd/bare1k",
                "cmd/bare10k");
    for (const auto& cmd : list_commands()) {
      const Figures s = small.by_cache.at(mib).at(cmd.name);
      const Figures l = large.by_cache.at(mib).at(cmd.name);
      std::printf("  %-30s %9.2f %9.2f %8.2f %10.2f %10.2f\n", cmd.name, s.command * 1e3, l.command * 1e3,
                  l.command / s.command, s.command / s.bare, l.command / l.bare);
    }
  }
  std::printf("goals: 10k/1k <= 12, command / bare <= 1.5\n");
  return 0;
}
