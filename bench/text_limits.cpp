// What a search costs at the longest texts the limits allow (src/records/text_limits.json):
// 1,000 patients, a tenth of them with the longest name allowed, searched with the longest key
// allowed (one that finds them and one that finds nothing), against a short key in the same
// run; with the peak memory each search adds. An overlong key is refused before the store is
// touched: its time is the last line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "json/dump.hpp"
#include "practice.hpp"
#include "records/text_limits.hpp"

using namespace velmoran;
using namespace velmoran::bench;

namespace {

constexpr int kPatients = 1000;
constexpr int kRounds = 15;

// `n` characters cycling through `letters` (UTF-8 text, each letter one character).
std::string text_of(std::size_t n, const std::vector<std::string>& letters, std::size_t shift = 0) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += letters[(i + shift) % letters.size()];
  return s;
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return -1;
}

struct Figure {
  double median_ms = 0;
  double peak_added_mib = 0;
  std::size_t hits = 0;
};

// The median time of `query` and the most resident memory any round added.
Figure measure(host::Application& app, const std::string& query) {
  Figure f;
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
    const long before = status_kib("VmRSS:");
    const auto t = Clock::now();
    auto r = call(app, "search_patients", {{"query", query}});
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    if (!r.ok) std::abort();
    f.hits = nlohmann::json::parse(json::dump(r.value)).size();  // the list travels as its written text
    f.peak_added_mib = std::max(f.peak_added_mib, (status_kib("VmHWM:") - before) / 1024.0);
  }
  f.median_ms = median(times);
  return f;
}

}  // namespace

int main() {
  Home home;
  log::set_stdout_enabled(false);
  host::Application app;
  if (!app::prepare(app)) return 1;
  app::setup_hook(app);
  must(app, "init_database", {{"password", "benchmark-pw"}});

  const std::size_t name_max = records::text_limit("NewPatient", "name");
  const std::size_t key_max = records::text_limit("search_patients", "query");
  const std::vector<std::string> letters = {"ä", "b", "ö", "c", "ü", "d", "ß", "e"};
  for (int i = 0; i < kPatients; ++i) {
    char short_name[32];
    std::snprintf(short_name, sizeof short_name, "Patient %05d", i);
    const std::string name = i % 10 == 0 ? text_of(name_max, letters, i % 8) : short_name;
    nlohmann::json p = {{"name", name},    {"geburtsdatum", "1980-04-01"}, {"strasse", "Hauptstr. 1"}, {"plz", "12345"},
                        {"ort", "Berlin"}, {"telefon", "+49 30 1234567"}};
    must(app, "create_patient", {{"patient", p}});
  }

  const Figure short_key = measure(app, "Patient 001");
  const Figure finds = measure(app, text_of(key_max, letters));
  const Figure finds_none = measure(app, text_of(key_max - 1, letters) + "x");
  std::printf("patients: %d, %d with a name of %zu characters; keys of %zu characters\n", kPatients, kPatients / 10,
              name_max, key_max);
  std::printf("short key:                  %.2f ms, %zu hits, peak +%.1f MiB\n", short_key.median_ms, short_key.hits,
              short_key.peak_added_mib);
  std::printf("longest key, finds:         %.2f ms (%.2f x short key), %zu hits, peak +%.1f MiB\n", finds.median_ms,
              finds.median_ms / short_key.median_ms, finds.hits, finds.peak_added_mib);
  std::printf("longest key, finds nothing: %.2f ms (%.2f x short key), %zu hits, peak +%.1f MiB\n",
              finds_none.median_ms, finds_none.median_ms / short_key.median_ms, finds_none.hits,
              finds_none.peak_added_mib);

  const std::string overlong(300000, 'a');
  const auto t = Clock::now();
  const auto refused = call(app, "search_patients", {{"query", overlong}});
  std::printf("key of 300,000 characters:  refused in %.2f ms (%s)\n",
              std::chrono::duration<double, std::milli>(Clock::now() - t).count(),
              refused.ok ? "taken!" : refused.value.value("type", "?").c_str());
  return refused.ok ? 1 : 0;
}
