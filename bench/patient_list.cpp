// The patient list commands with 5,000 patients, against a bare read of the same
// rows in the same run:
//   get_patients (body, reply value and its JSON text) / bare read of every row,
//   and the parts: body, reply value, JSON text; the same for a search that
//   matches a fifth of the patients.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "commands/patienten/patienten.hpp"
#include "commands/shared/patient.hpp"
#include "host/application.hpp"
#include "host/logging.hpp"
#include "json/dump.hpp"
#include "json/write.hpp"

using namespace velmoran;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPatients = 5000;
// Odd on purpose: with 15 sorted samples, index 15 / 2 = 7 is the true middle one, with seven on
// either side. An even count would make median_ms return the upper of the two middle values.
constexpr int kRounds = 15;

// Calls `run` kRounds times and times each call separately, so a slow first call on cold caches is
// just one sample and hardly moves the median. Anything that must stay out of the figure has to be
// done before the lambda is passed in.
double median_ms(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const auto t = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

host::Reply call(host::Application& app, const std::string& name, nlohmann::json args) {
  return app::run_command(app, host::Call{name, std::move(args), false});
}

// Steps the rows of `sql` and touches every column: what any list read costs.
void bare_read(db::DatabaseState& state, const std::string& sql, const std::string& pattern) {
  auto done = state.with_connection([&](db::PooledConnection& c) -> Status {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(c.get()));
      std::abort();
    }
    // Binds the same text to each parameter. SQLite counts distinct numbers, so ?1 written three
    // times in the search is one parameter.
    for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i)
      sqlite3_bind_text(st, i, pattern.c_str(), -1, SQLITE_TRANSIENT);
    std::size_t bytes = 0;
    // sqlite3_column_bytes converts numeric columns to text to learn their length, so numbers cost
    // a conversion here too.
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int col = 0; col < sqlite3_column_count(st); ++col) bytes += sqlite3_column_bytes(st, col);
    sqlite3_finalize(st);
    // Zero bytes means that no row with content came back, and a ratio against such a read would
    // say nothing.
    if (bytes == 0) std::abort();
    return {};
  });
  if (!done) std::abort();
}

// Times are in milliseconds, and the leading figure is a plain ratio: 30 ms whole over 20 ms bare
// prints 1.50. The parts come from separate runs, so they need not add up to `whole`.
void report(const char* what, double whole, double bare, double body, double value, double text) {
  std::printf("%s / bare read:  %.2f   (bare read %.1f ms; body %.1f, reply value %.1f, JSON text %.1f ms)\n", what,
              whole / bare, bare, body, value, text);
}

}  // namespace

int main() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/velmoran-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  // Both variables must be set before app::prepare and init_database, so that the store is created
  // under the temporary folder.
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  log::set_stdout_enabled(false);

  host::Application app;
  if (!app::prepare(app)) return 1;
  app::setup_hook(app);
  if (!call(app, "init_database", {{"password", "benchmark-pw"}}).ok) return 1;
  const char* towns[] = {"Berlin", "Köln", "Ulm", "Hamburg", "Bremen"};
  for (int i = 0; i < kPatients; ++i) {
    char name[32];
    // The zero padding makes "Patient 01" match exactly 01000 to 01999, which is 1,000 of the
    // 5,000 names.
    std::snprintf(name, sizeof name, "Patient %05d", i);
    nlohmann::json p = {
        {"name", name},        {"geburtsdatum", "1980-04-01"}, {"strasse", "Hauptstr. 1"}, {"plz", "12345"},
        {"ort", towns[i % 5]}, {"telefon", "+49 30 1234567"},  {"email", "p@example.org"}};
    if (!call(app, "create_patient", {{"patient", p}}).ok) return 1;
  }
  auto& state = *app.state<db::DatabaseState>();
  const std::string select(commands::shared::kPatientSelect);

  {
    const double bare = median_ms([&] { bare_read(state, select + " ORDER BY folded_name, name", ""); });
    const double whole = median_ms([&] {
      auto r = call(app, "get_patients", nlohmann::json::object());
      if (!r.ok || json::dump(r.value).empty()) std::abort();
    });
    // The body writes the reply value while it reads the rows.
    auto rows = commands::patienten::get_patients(state);
    const double body = median_ms([&] { (void)commands::patienten::get_patients(state); });
    const double value = 0;
    // Refers into `rows`, which must therefore outlive the timing of the JSON text.
    const auto& written = rows->value;
    const double text = median_ms([&] { (void)json::dump(written); });
    report("get_patients", whole, bare, body, value, text);
  }
  {
    const std::string query = "Patient 01";
    // The rows the search finds along its trigram index, by the list's order.
    const double bare = median_ms([&] {
      bare_read(state,
                "WITH hits AS (SELECT rowid AS id FROM patients_search_name WHERE folded_name LIKE ?1\n"
                "UNION SELECT rowid FROM patients_search_ort WHERE folded_ort LIKE ?1\n"
                "UNION SELECT rowid FROM patients_search_telefon WHERE folded_telefon LIKE ?1)\n" +
                    select + " WHERE id IN hits ORDER BY folded_name, name",
                "%patient 01%");
    });
    const double whole = median_ms([&] {
      auto r = call(app, "search_patients", {{"query", query}});
      if (!r.ok || json::dump(r.value).empty()) std::abort();
    });
    auto rows = commands::patienten::search_patients(state, query);
    const double body = median_ms([&] { (void)commands::patienten::search_patients(state, query); });
    const double value = 0;
    const auto& written = rows->value;
    const double text = median_ms([&] { (void)json::dump(written); });
    report("search_patients", whole, bare, body, value, text);
  }
  // `app` is still alive here; Linux allows files to be unlinked while they are open.
  fs::remove_all(dir);
  return 0;
}
