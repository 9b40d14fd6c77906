// Unlock cost against the cost of one SQLCipher key derivation, measured in one
// run on a database of 1,000 patients (every 10th with 20 sessions, invoices and
// dunning letters), through the command path:
//   unlock / derivation, and the slowest of the first 100 commands after the
//   unlock (the first screens' reads and audited writes) / derivation. Medians over
//   several unlocks.
#include "practice.hpp"

using namespace velmoran;
using namespace velmoran::bench;

// The key derivation is timed once, then one application creates and fills the database, and seven
// fresh ones open it in turn. Each of these rounds times the unlock, runs 100 mixed commands,
// keeps the slowest read and the slowest write, and locks again. The rounds share the database in
// the home folder, so appointments and changes from earlier rounds stay in it. Results go to
// stdout, progress and slow commands to stderr.
int main() {
  Home home;
  log::set_stdout_enabled(false);
  const double kdf = derivation_seconds(home.dir);
  {
    // The block destroys the filling application before the first round opens the same database.
    host::Application app;
    if (!app::prepare(app)) return 1;
    app::setup_hook(app);
    must(app, "init_database", {{"password", "benchmark-pw"}});  // create
    fill_practice(app, 1000);
  }
  constexpr int kRounds = 7;
  std::vector<double> unlocks, slowest_reads, slowest_writes, slowest_any;
  for (int round = 0; round < kRounds; ++round) {
    host::Application app;
    if (!app::prepare(app)) return 1;
    app::setup_hook(app);
    // The clock starts after prepare and setup_hook, so only the command itself counts as the
    // unlock.
    const auto t = Clock::now();
    must(app, "init_database", {{"password", "benchmark-pw"}});
    unlocks.push_back(seconds_since(t));
    double reads = 0, writes = 0;
    for (int i = 0; i < 100; ++i) {
      // Rounds touch different patients: round 0 uses ids 1 to 100, round 6 ids 601 to 700.
      const std::int64_t id = 1 + (round * 100 + i) % 1000;
      const auto c = Clock::now();
      // Takes the time since this command's own start and returns it in seconds; above 20 ms it
      // also names the command. The time is taken before printing, so the output does not count.
      const auto report = [&](const char* what) {
        const double took = seconds_since(c);
        if (took > 0.02) std::fprintf(stderr, "  command %d (%s): %.1f ms\n", i, what, took * 1e3);
        return took;
      };
      // Of the 100 commands, remainders 0 to 3 come up 17 times and 4 and 5 16 times, which makes
      // 66 reads and 34 writes.
      switch (i % 6) {
        case 0:
          must(app, "get_patients", nlohmann::json::object());
          reads = std::max(reads, report("get_patients"));
          break;
        case 1:
          must(app, "get_patient", {{"id", id}});
          reads = std::max(reads, report("get_patient"));
          break;
        case 2:
          must(app, "update_patient",
               {{"id", id},
                {"patient",
                 {{"name", fmt::format("Patient {:05}", id - 1)},
                  {"geburtsdatum", "1980-04-01"},
                  {"telefon", fmt::format("0301234{}", round)},
                  {"strasse", "Hauptstr. 1"},
                  {"plz", "12345"},
                  {"ort", "Ulm"}}}});
          writes = std::max(writes, report("update_patient"));
          break;
        case 4:
          must(app, "get_sitzungen_seite",
               {{"abrechnung", "alle"}, {"dokumentation", "alle"}, {"heute", day(4000)}, {"offset", 0}, {"limit", 50}});
          reads = std::max(reads, report("get_sitzungen_seite"));
          break;
        case 5:
          must(app, "get_dashboard_summary", {{"datum", day(4000)}});
          reads = std::max(reads, report("get_dashboard_summary"));
          break;
        // Only remainder 3 lands here. No two appointments share a date and hour: i / 8 and i % 8
        // together are unique within a round, and rounds lie 30 days apart while using at most 13.
        // Round 2 with i = 27 gives day(4063) at 11:00.
        default:
          must(app, "create_termin",
               {{"termin",
                 {{"datum", day(4000 + round * 30 + i / 8)}, {"uhrzeit", fmt::format("{:02}:00", 8 + i % 8)}}}});
          writes = std::max(writes, report("create_termin"));
          break;
      }
    }
    std::fprintf(stderr, "round %d: unlock %.0f ms, slowest read %.1f ms, slowest write %.1f ms\n", round,
                 unlocks.back() * 1e3, reads * 1e3, writes * 1e3);
    // One value per round, so the medians below are not decided by a single disturbed round.
    slowest_reads.push_back(reads);
    slowest_writes.push_back(writes);
    // Kept separately because it cannot be had from the other two medians: reads of 1, 5, 1 and
    // writes of 1, 1, 5 both have median 1, but their maxima 1, 5, 5 have median 5.
    slowest_any.push_back(std::max(reads, writes));
    // Locks before the application goes out of scope, outside the timed parts.
    must(app, "lock_database", nlohmann::json::object());
  }
  const double slowest = median(slowest_any);
  std::printf("key derivation:                               %.1f ms\n", kdf * 1e3);
  std::printf("unlock (1,000 patients):                      %.1f ms\n", median(unlocks) * 1e3);
  // An unlock of 300 ms against a derivation of 250 ms prints 1.20.
  std::printf("unlock / derivation:                          %.2f   (goal <= 1.5)\n", median(unlocks) / kdf);
  std::printf("slowest read of the first 100 / derivation:   %.4f\n", median(slowest_reads) / kdf);
  std::printf("slowest write of the first 100 / derivation:  %.4f\n", median(slowest_writes) / kdf);
  std::printf("slowest of the first 100 / derivation:        %.4f (goal <= 0.1)\n", slowest / kdf);
  return 0;
}
