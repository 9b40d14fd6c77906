// What the first minutes after opening cost as the store grows: practices of
// 1,000, 10,000 and 50,000 patients (PATIENTS=1000,10000 for others), filled
// once by velmoran-bench-fill as the screen benchmarks fill them, measured in one
// run, the sizes in turns, round by round:
//   unlock / one key derivation (the derivation measured in the same round);
//   the first call of each read of the first screens after the unlock, against
//     one derivation (a cold page cache, as the user meets it);
//   the dashboard summary, called again, against its cost at the smallest size;
//     called after a change it reads (a patient renamed), read anew; and after
//     one it does not read (a patient's phone number), against called again and
//     against the one-row read of the practice data after the same write;
//   a page turn of the sessions list (the next pages of 50, its count known)
//     against its cost at the smallest size;
//   a key of the patient search (queries that find as many patients at every
//     size), against its cost at the smallest size; keys of one and two letters
//     alike (ten patients hold them at every size);
//   a patient's write (a phone number, a name) against the same write in a copy
//     of the store without the search index and its triggers, as the build
//     before the index wrote it, the two in turns;
//   restore_backup with the password / (unzip + zip -6 + sync) of the same files:
//     the restore unpacks the archive, writes the safety copy and flushes; and
//     what it takes beyond that baseline, in key derivations.
// Medians with the spread of the rounds; the machine's load before and after.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "crypto/keys.hpp"
#include "db/unlock.hpp"
#include "host/clock.hpp"
#include "host/paths.hpp"
#include "json/secret.hpp"
#include "practice.hpp"

using namespace velmoran;
using namespace velmoran::bench;

namespace {

constexpr const char* kPassword = "messung-2024-start";  // bench/seeded.mjs fills with it
constexpr int kFillVersion = 3;                          // as bench/seeded.mjs

int rounds() {
  const char* r = std::getenv("ROUNDS");
  return r ? std::max(1, std::atoi(r)) : 5;
}

std::vector<int> sizes() {
  const char* p = std::getenv("PATIENTS");
  std::vector<int> out;
  std::stringstream in(p ? p : "1000,10000,50000");
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::atoi(item.c_str()));
  return out;
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

int shell(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The filled practice of `patients` in the build folder, shared with the screen
// benchmarks (their stamp: the fill's version and the day, for today's appointments).
fs::path template_home(int patients) {
  const fs::path home = self_dir() / ("practice-" + std::to_string(patients));
  const auto today =
      std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  const std::string stamp = fmt::format("{} {}-{}-{}", kFillVersion, static_cast<int>(today.year()),
                                        static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
  std::string done;
  std::getline(std::ifstream(home / "filled"), done);
  if (done == stamp) return home;
  fs::remove_all(home);
  fs::create_directories(home);
  const auto t = Clock::now();
  const bool fast = fs::exists("/usr/bin/eatmydata");
  const std::string cmd =
      fmt::format("HOME={0} XDG_DATA_HOME={0}/data {1}{2} {3} {4} >/dev/null", quoted(home),
                  fast ? "/usr/bin/eatmydata " : "", quoted(self_dir() / "velmoran-bench-fill"), kPassword, patients);
  if (shell(cmd) != 0) {
    std::fprintf(stderr, "filling %d patients failed\n", patients);
    std::exit(1);
  }
  std::ofstream(home / "filled") << stamp;
  std::fprintf(stderr, "filled %d patients in %.0f s\n", patients, seconds_since(t));
  return home;
}

// A size's own home: HOME and the data folder point into it while it is measured.
struct Practice {
  int patients = 0;
  fs::path dir;
  fs::path archive;    // a backup of the filled store
  fs::path unindexed;  // a home with a copy of the store without the search index
  void enter() const { enter_home(dir); }
  static void enter_home(const fs::path& home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  }
  fs::path data() const { return dir / "data" / host::paths::kIdentifier; }
};

// The store in `home` as the build before the search index kept it: no index, no
// triggers, the lists' order by the name alone (the folded texts the program writes
// stay, unread, and so do the empty table of patients to fold and the index the
// patients are counted along, which no write of a patient changes).
void drop_search_index(const fs::path& home) {
  const fs::path data = home / "data" / host::paths::kIdentifier;
  auto key = crypto::read_master_key(data / "password.key", kPassword);
  if (!key) std::exit(1);
  auto conn = db::Connection::open(data / "velmoran.db");
  if (!conn || !db::init_connection(*conn, *key)) std::exit(1);
  json::wipe(*key);
  if (!conn->exec("DROP INDEX idx_patients_folded_name; DROP TRIGGER patients_search_insert; "
                  "DROP TRIGGER patients_search_name_update; DROP TRIGGER patients_search_ort_update; "
                  "DROP TRIGGER patients_search_telefon_update; DROP TRIGGER patients_search_stale; "
                  "DROP TRIGGER patients_search_delete; DROP TABLE patients_search_name; "
                  "DROP TABLE patients_search_ort; DROP TABLE patients_search_telefon; "
                  "DROP TABLE patients_search_places; DROP VIEW patients_search_text; "
                  "CREATE INDEX idx_patients_name ON patients(name);"))
    std::exit(1);
}

// One read of the first screens: its name and arguments.
struct Read {
  std::string label;
  std::string name;
  nlohmann::json args;
};

// The sessions list as it opens: every session, the first 50.
nlohmann::json first_sessions_page() {
  return {
      {"abrechnung", "alle"}, {"dokumentation", "alle"}, {"heute", host::local_today()}, {"offset", 0}, {"limit", 50}};
}

std::vector<Read> first_reads() {
  const std::string today = host::local_today();
  return {
      {"get_dashboard_summary", "get_dashboard_summary", {{"datum", today}}},
      {"get_termine_by_date_range", "get_termine_by_date_range", {{"startDate", today}, {"endDate", today}}},
      {"get_praxis_stammdaten", "get_praxis_stammdaten", nlohmann::json::object()},
      {"get_patients", "get_patients", nlohmann::json::object()},
      {"search_patients", "search_patients", {{"query", "Patient 004"}}},
      {"get_sitzungen_seite", "get_sitzungen_seite", first_sessions_page()},
      {"get_sitzungen (whole list)", "get_sitzungen", nlohmann::json::object()},
  };
}

struct Series {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  std::string text(const char* fmt_spec = "{:.2f}") const {
    if (values.empty()) return "-";
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return fmt::format(fmt::runtime(std::string(fmt_spec) + " (" + fmt_spec + "–" + fmt_spec + ")"), median(values),
                       *lo, *hi);
  }
};

struct Figures {
  Series unlock_ratio, unlock_ms, kdf_ms, dashboard_ms, changed_ms, unrelated_ms, small_read_ms, page_turn_ms,
      search_key_ms, one_letter_ms, two_letters_ms, restore_ratio, restore_s, baseline_s, restore_beyond_kdf;
  // A patient's write with the index and without it, the same round.
  Series phone_write_ms, name_write_ms, phone_write_bare_ms, name_write_bare_ms;
  std::map<std::string, Series> first_read_ratio;
};

void ready(host::Application& app) {
  if (!app::prepare(app)) std::exit(1);
  app::setup_hook(app);
}

void measure_unlock_and_reads(Practice& p, Figures& f) {
  p.enter();
  const double kdf = derivation_seconds(p.dir);
  f.kdf_ms.add(kdf * 1e3);
  // The store's pages leave the system's cache as little as a user's do between
  // two starts; what is measured is the program's own work.
  host::Application app;
  ready(app);
  const auto t = Clock::now();
  must(app, "init_database", {{"password", kPassword}});
  const double unlock = seconds_since(t);
  f.unlock_ratio.add(unlock / kdf);
  f.unlock_ms.add(unlock * 1e3);
  for (const auto& r : first_reads()) {
    const auto c = Clock::now();
    // Until the reply's text is ready for the page; the reply is freed after it has gone.
    const auto reply = must(app, r.name, r.args);
    f.first_read_ratio[r.label].add(seconds_since(c) / kdf);
  }
  // The summary again, as the dashboard reads it whenever it is shown.
  std::vector<double> again;
  for (int i = 0; i < 9; ++i) {
    const auto c = Clock::now();
    const auto reply = must(app, "get_dashboard_summary", {{"datum", host::local_today()}});
    again.push_back(seconds_since(c));
  }
  f.dashboard_ms.add(median(again) * 1e3);
  // The search as it is typed, each key a call: 100, 10, 1 and no patients found at every size.
  std::vector<double> keys;
  for (int i = 0; i < 3; ++i)
    for (const char* query : {"Patient 004", "Patient 0042", "Patient 00423", "Patient 00423x"}) {
      const auto c = Clock::now();
      const auto reply = must(app, "search_patients", {{"query", query}});
      keys.push_back(seconds_since(c));
    }
  f.search_key_ms.add(median(keys) * 1e3);
  auto key_ms = [&](std::initializer_list<const char*> queries) {
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i)
      for (const char* query : queries) {
        const auto c = Clock::now();
        const auto reply = must(app, "search_patients", {{"query", query}});
        ms.push_back(seconds_since(c));
      }
    return median(ms) * 1e3;
  };
  f.one_letter_ms.add(key_ms({"q", "x", "Q"}));
  f.two_letters_ms.add(key_ms({"qu", "xa", "rx"}));
  // After a write: one the summary reads (the patient's name, shown in its lists)
  // reads it anew; one it does not read (the phone number) leaves it remembered.
  const auto patient = must(app, "get_patient", {{"id", 1}}).value;
  nlohmann::json changed = nlohmann::json::object();
  for (const char* key : {"name", "geburtsdatum", "telefon", "email", "strasse", "plz", "ort", "steigerungsfaktor"})
    changed[key] = patient.at(key);
  // The first read after a write, of any command, pays for SQLite's look at the
  // changed file: the summary after a write it does not read is held against the
  // one-row read of the practice data after the same write.
  auto after_writes = [&](const char* key, const nlohmann::json& first, const nlohmann::json& second, const char* read,
                          const nlohmann::json& args) {
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
      changed[key] = i % 2 ? second : first;  // ends as it was
      must(app, "update_patient", {{"id", 1}, {"patient", changed}});
      const auto c = Clock::now();
      const auto reply = must(app, read, args);
      ms.push_back(seconds_since(c));
    }
    return median(ms) * 1e3;
  };
  const nlohmann::json day = {{"datum", host::local_today()}};
  const std::string name = patient.at("name");
  f.changed_ms.add(after_writes("name", name + " (neu)", name, "get_dashboard_summary", day));
  f.unrelated_ms.add(after_writes("telefon", "0711 4711", patient.at("telefon"), "get_dashboard_summary", day));
  f.small_read_ms.add(
      after_writes("telefon", "0711 4712", patient.at("telefon"), "get_praxis_stammdaten", nlohmann::json::object()));
  // Page turns of the sessions list: the first page counted it.
  nlohmann::json seite = first_sessions_page();
  std::vector<double> turns;
  for (int offset = 50; offset <= 450; offset += 50) {
    seite["offset"] = offset;
    const auto c = Clock::now();
    const auto reply = must(app, "get_sitzungen_seite", seite);
    turns.push_back(seconds_since(c));
  }
  f.page_turn_ms.add(median(turns) * 1e3);
  must(app, "lock_database", nlohmann::json::object());
}

// update_patient of the second patient, its phone number and then its name, each
// changed and changed back, in the store and in its copy without the index, both
// unlocked at once and written in turns: the median of twenty writes of each kind.
void measure_writes(Practice& p, Figures& f, int round) {
  p.enter();
  host::Application indexed;
  ready(indexed);
  must(indexed, "init_database", {{"password", kPassword}});
  Practice::enter_home(p.unindexed);
  host::Application bare;
  ready(bare);
  must(bare, "init_database", {{"password", kPassword}});
  const auto patient = must(indexed, "get_patient", {{"id", 2}}).value;
  nlohmann::json changed = nlohmann::json::object();
  for (const char* key : {"name", "geburtsdatum", "telefon", "email", "strasse", "plz", "ort", "steigerungsfaktor"})
    changed[key] = patient.at(key);
  auto writes = [&](const char* key, const nlohmann::json& first, const nlohmann::json& second, Series& with,
                    Series& without) {
    std::vector<double> ms[2];
    for (int i = 0; i < 40; ++i) {
      const int which = (i + round) % 2;          // 0: with the index
      changed[key] = i / 2 % 2 ? second : first;  // ends as it was
      const auto c = Clock::now();
      must(which == 0 ? indexed : bare, "update_patient", {{"id", 2}, {"patient", changed}});
      ms[which].push_back(seconds_since(c));
    }
    with.add(median(ms[0]) * 1e3);
    without.add(median(ms[1]) * 1e3);
  };
  writes("telefon", "0711 4713", patient.at("telefon"), f.phone_write_ms, f.phone_write_bare_ms);
  const std::string name = patient.at("name");
  writes("name", name + " (neu)", name, f.name_write_ms, f.name_write_bare_ms);
  must(indexed, "lock_database", nlohmann::json::object());
  must(bare, "lock_database", nlohmann::json::object());
}

void measure_restore(Practice& p, Figures& f) {
  p.enter();
  const fs::path scratch = p.dir / "baseline";
  // The baseline: unpack the archive, pack the live files again as the safety copy, flush.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  auto t = Clock::now();
  const std::string cmd = fmt::format(
      "unzip -q -o {0} -d {1} && cd {2} && zip -6 -q {1}/safety.zip velmoran.db password.key recovery.key "
      "&& sync -f {1}/safety.zip {1}/velmoran.db",
      quoted(p.archive), quoted(scratch), quoted(p.data()));
  if (shell(cmd) != 0) std::exit(1);
  const double baseline = seconds_since(t);
  fs::remove_all(scratch);

  host::Application app;
  ready(app);
  t = Clock::now();
  must(app, "restore_backup", {{"backupPath", p.archive.string()}, {"password", kPassword}});
  const double restore = seconds_since(t);
  fs::remove_all(p.dir / "Documents/Velmoran/Backups");  // the safety copies
  f.restore_ratio.add(restore / baseline);
  f.restore_beyond_kdf.add((restore - baseline) / median(f.kdf_ms.values) * 1e3);
  f.restore_s.add(restore);
  f.baseline_s.add(baseline);
}

}  // namespace

int main() {
  log::set_stdout_enabled(false);
  const std::string load_before = loadavg();
  std::vector<Practice> practices;
  char tmpl[] = "/tmp/velmoran-bench-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  for (int n : sizes()) {
    Practice p;
    p.patients = n;
    p.dir = root / std::to_string(n);
    fs::create_directories(p.dir);
    fs::copy(template_home(n) / "data", p.dir / "data", fs::copy_options::recursive);
    p.enter();
    host::Application app;
    ready(app);
    must(app, "init_database", {{"password", kPassword}});
    // Ten patients the short keys find at every size (the fill's names, places and
    // phone numbers hold neither q nor x).
    for (int k = 0; k < 10; ++k)
      must(app, "create_patient",
           {{"patient",
             {{"name", fmt::format("Quirin Xaver {}", k)},
              {"geburtsdatum", "1980-04-01"},
              {"strasse", "Hauptstr. 1"},
              {"plz", "12345"},
              {"ort", "Berlin"}}}});
    p.archive = must(app, "create_backup", nlohmann::json::object()).value.at("path").get<std::string>();
    const fs::path kept = p.dir / "archive.zip";
    fs::rename(p.archive, kept);
    p.archive = kept;
    must(app, "lock_database", nlohmann::json::object());
    p.unindexed = root / (std::to_string(n) + "-unindexed");
    fs::create_directories(p.unindexed);
    fs::copy(p.dir / "data", p.unindexed / "data", fs::copy_options::recursive);
    drop_search_index(p.unindexed);
    std::fprintf(stderr, "%d patients: store %.1f MiB\n", n,
                 static_cast<double>(fs::file_size(p.data() / "velmoran.db")) / (1 << 20));
    practices.push_back(std::move(p));
  }

  std::vector<Figures> figures(practices.size());
  const int n_rounds = rounds();
  for (int round = 0; round < n_rounds; ++round) {
    // The sizes in turns, each round in the other direction, so that a busier
    // minute of the machine meets every size alike.
    for (std::size_t k = 0; k < practices.size(); ++k) {
      const std::size_t i = round % 2 ? practices.size() - 1 - k : k;
      measure_unlock_and_reads(practices[i], figures[i]);
      measure_writes(practices[i], figures[i], round);
      measure_restore(practices[i], figures[i]);
      std::fprintf(stderr, "round %d, %d patients: unlock %.0f ms, restore %.2f s / baseline %.2f s\n", round,
                   practices[i].patients, figures[i].unlock_ms.values.back(), figures[i].restore_s.values.back(),
                   figures[i].baseline_s.values.back());
    }
  }

  std::printf("%d rounds, medians (min–max); load average before %s\n", n_rounds, load_before.c_str());
  for (std::size_t i = 0; i < practices.size(); ++i) {
    const auto& f = figures[i];
    std::printf("%d patients (store %.1f MiB):\n", practices[i].patients,
                static_cast<double>(fs::file_size(practices[i].data() / "velmoran.db")) / (1 << 20));
    std::printf("  key derivation ms                  %s\n", f.kdf_ms.text("{:.0f}").c_str());
    std::printf("  unlock ms                          %s\n", f.unlock_ms.text("{:.0f}").c_str());
    std::printf("  unlock / derivation                %s   (goal <= 1.5)\n", f.unlock_ratio.text().c_str());
    for (const auto& r : first_reads())
      std::printf("  first %-28s %s of a derivation\n", r.label.c_str(),
                  f.first_read_ratio.at(r.label).text("{:.3f}").c_str());
    std::printf("  dashboard summary again ms         %s", f.dashboard_ms.text("{:.2f}").c_str());
    if (i > 0)
      std::printf(", / %d patients: %.2f (goal <= 2)", practices[0].patients,
                  median(f.dashboard_ms.values) / median(figures[0].dashboard_ms.values));
    std::printf("\n");
    std::printf("  search key ms                      %s", f.search_key_ms.text("{:.2f}").c_str());
    if (i > 0)
      std::printf(", / %d patients: %.2f (goal <= 2)", practices[0].patients,
                  median(f.search_key_ms.values) / median(figures[0].search_key_ms.values));
    std::printf("\n");
    auto against_smallest = [&](const char* label, const Series& s, const Series Figures::*member) {
      std::printf("  %-34s %s", label, s.text("{:.2f}").c_str());
      if (i > 0)
        std::printf(", / %d patients: %.2f", practices[0].patients,
                    median(s.values) / median((figures[0].*member).values));
      std::printf("\n");
    };
    against_smallest("search key of one letter ms", f.one_letter_ms, &Figures::one_letter_ms);
    against_smallest("search key of two letters ms", f.two_letters_ms, &Figures::two_letters_ms);
    std::printf("  phone number written ms            %s, without the index %s: %.2f (goal <= 1.2)\n",
                f.phone_write_ms.text().c_str(), f.phone_write_bare_ms.text().c_str(),
                median(f.phone_write_ms.values) / median(f.phone_write_bare_ms.values));
    std::printf("  name written ms                    %s, without the index %s: %.2f (goal <= 1.2)\n",
                f.name_write_ms.text().c_str(), f.name_write_bare_ms.text().c_str(),
                median(f.name_write_ms.values) / median(f.name_write_bare_ms.values));
    std::printf("  summary after a name changed ms    %s", f.changed_ms.text("{:.2f}").c_str());
    if (i > 0)
      std::printf(", / %d patients: %.2f", practices[0].patients,
                  median(f.changed_ms.values) / median(figures[0].changed_ms.values));
    std::printf("\n");
    std::printf("  summary after an unrelated write ms %s, / called again: %.2f\n",
                f.unrelated_ms.text("{:.2f}").c_str(), median(f.unrelated_ms.values) / median(f.dashboard_ms.values));
    std::printf("    / the practice data read after such a write (%s ms): %.2f (goal <= 1.5)\n",
                f.small_read_ms.text("{:.2f}").c_str(), median(f.unrelated_ms.values) / median(f.small_read_ms.values));
    std::printf("  sessions page turn ms              %s", f.page_turn_ms.text("{:.2f}").c_str());
    if (i > 0)
      std::printf(", / %d patients: %.2f (goal <= 2)", practices[0].patients,
                  median(f.page_turn_ms.values) / median(figures[0].page_turn_ms.values));
    std::printf("\n");
    std::printf("  restore s                          %s\n", f.restore_s.text().c_str());
    std::printf("  unzip + zip -6 + sync s            %s\n", f.baseline_s.text().c_str());
    std::printf("  restore / (unzip + zip -6 + sync)  %s   (goal <= 1.0)\n", f.restore_ratio.text().c_str());
    std::printf("  restore - that baseline            %s key derivations\n", f.restore_beyond_kdf.text().c_str());
  }
  std::printf("goals: first reads of the first screens <= 0.1 of a derivation at 10,000 patients\n");
  std::printf("load average after %s (%ld cores)\n", loadavg().c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
  fs::remove_all(root);
  return 0;
}
