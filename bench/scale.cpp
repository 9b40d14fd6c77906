// List commands at 1,000 and 10,000 patients, filled through the commands
// (therapies, 20 sessions with notes for every 10th patient, invoices, dunning
// letters). For each list command, measured in one run at each page-cache size:
//   time at 10k / time at 1k, and time / the same statements plus JSON on a bare
//   SQLCipher connection (the statements the command ran, captured by a trace).
// Medians of several runs, the two sizes in turns. Also the page cache the pooled
// connections hold.
#include <sqlite3.h>

#include <memory>
#include <optional>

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
      {"get_patients", nlohmann::json::object()},   {"search_patients", {{"query", "Patient 00"}}},
      {"get_therapien", nlohmann::json::object()},  {"get_termine", nlohmann::json::object()},
      {"get_sitzungen", nlohmann::json::object()},  {"get_unbilled_sitzungen", nlohmann::json::object()},
      {"get_rechnungen", nlohmann::json::object()}, {"get_ueberfaellige_rechnungen", nlohmann::json::object()},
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
          case SQLITE_INTEGER:
            obj[name] = st->int64(c);
            break;
          case SQLITE_FLOAT:
            obj[name] = st->real(c);
            break;
          case SQLITE_NULL:
            obj[name] = nullptr;
            break;
          default:
            obj[name] = st->text(c);
            break;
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

// A filled practice, open for the whole run; its pooled connections report the statements they run.
struct Practice {
  Home home;
  host::Application app;
  Capture capture;
  fs::path db_path;
  std::string page_key;
  std::optional<db::Connection> bare;
};

std::unique_ptr<Practice> fill(int patients) {
  auto p = std::make_unique<Practice>();
  if (!app::prepare(p->app)) std::exit(1);
  app::setup_hook(p->app);
  const std::string password = "benchmark-pw";
  must(p->app, "init_database", {{"password", password}});
  const auto t = Clock::now();
  fill_practice(p->app, patients);
  std::fprintf(stderr, "filled %d patients in %.0f s\n", patients, seconds_since(t));
  p->db_path = must(p->app, "get_database_path", nlohmann::json::object()).value.get<std::string>();
  auto master = crypto::read_master_key(p->db_path.parent_path() / "password.key", password);
  if (!master) std::exit(1);
  p->page_key = db::derive_page_key(p->db_path, *master);
  on_every_connection(
      p->app, [&](db::Connection& c) { sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, on_statement, &p->capture); });
  std::fprintf(stderr, "database of %d patients: %.1f MiB\n", patients,
               static_cast<double>(fs::file_size(p->db_path)) / (1 << 20));
  return p;
}

void set_cache(Practice& p, const std::string& pragma) {
  on_every_connection(p.app, [&](db::Connection& c) {
    if (!c.exec(pragma)) std::abort();
  });
  auto bare = db::Connection::open(p.db_path);
  if (!bare || !bare->key(p.page_key) || !bare->exec(pragma)) std::exit(1);
  p.bare.emplace(std::move(*bare));
}

// The statements one list command runs (the call also warms the cache).
std::vector<std::string> statements_of(Practice& p, const ListCommand& cmd) {
  p.capture.sql.clear();
  p.capture.on = true;
  must(p.app, cmd.name, cmd.args);
  p.capture.on = false;
  return p.capture.sql;
}

// The page cache all 15 connections hold, and the largest one's.
std::pair<std::int64_t, std::int64_t> cache_used(Practice& p) {
  std::int64_t total = 0, largest = 0;
  on_every_connection(p.app, [&](db::Connection& c) {
    int used = 0, high = 0;
    sqlite3_db_status(c.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
    total += used;
    largest = std::max<std::int64_t>(largest, used);
  });
  return {total, largest};
}

}  // namespace

int main() {
  log::set_stdout_enabled(false);
  // Both practices are filled first and then measured in turns, run by run, so that
  // a slower minute of the machine meets both sides of a ratio alike.
  auto small = fill(1000);
  auto large = fill(10000);
  for (int mib : kCacheMiB) {
    const std::string pragma = fmt::format("PRAGMA cache_size = -{}", mib * 1024);
    set_cache(*small, pragma);
    set_cache(*large, pragma);
    std::printf("page cache %d MiB per connection\n", mib);
    std::printf("  %-30s %9s %9s %8s %10s %10s\n", "command", "1k ms", "10k ms", "10k/1k", "cmd/bare1k", "cmd/bare10k");
    for (const auto& cmd : list_commands()) {
      Practice* both[] = {small.get(), large.get()};
      std::vector<std::string> statements[2];
      std::vector<double> c_runs[2], b_runs[2];
      for (int k = 0; k < 2; ++k) {
        statements[k] = statements_of(*both[k], cmd);
        replay(*both[k]->bare, statements[k]);
      }
      for (int i = 0; i < kRuns; ++i)
        for (int k = 0; k < 2; ++k) {
          const auto c = Clock::now();
          must(both[k]->app, cmd.name, cmd.args);
          c_runs[k].push_back(seconds_since(c));
          const auto b = Clock::now();
          replay(*both[k]->bare, statements[k]);
          b_runs[k].push_back(seconds_since(b));
        }
      const Figures s{median(c_runs[0]), median(b_runs[0])};
      const Figures l{median(c_runs[1]), median(b_runs[1])};
      std::printf("  %-30s %9.2f %9.2f %8.2f %10.2f %10.2f\n", cmd.name, s.command * 1e3, l.command * 1e3,
                  l.command / s.command, s.command / s.bare, l.command / l.bare);
    }
    const auto [total, largest] = cache_used(*large);
    std::printf(
        "  the pool of 15 holds %.1f MiB at 10,000 patients after the lists (largest connection %.1f MiB, at "
        "most %d MiB)\n",
        static_cast<double>(total) / (1 << 20), static_cast<double>(largest) / (1 << 20), 15 * mib);
  }
  std::printf("goals: 10k/1k <= 12, command / bare <= 1.5\n");
  return 0;
}
