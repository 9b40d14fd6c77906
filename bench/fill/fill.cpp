// Fills a practice for the screen benchmarks: run with HOME and XDG_DATA_HOME
// pointing at a throwaway home; the database there is created with PASSWORD
// and holds PATIENTS patients (default 1,000) as the database benchmarks fill
// them, plus today's appointments, most with a session, and the practice data;
// with RANGE, their sessions spread over the days a fill of RANGE patients takes.
// Usage: velmoran-bench-fill PASSWORD [PATIENTS [RANGE]]
#include <cstdlib>

#include "host/clock.hpp"
#include "practice.hpp"

using namespace velmoran;
using namespace velmoran::bench;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velmoran-bench-fill PASSWORD [PATIENTS [RANGE]]\n");
    return 2;
  }
  const int patients = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int range_of = argc > 3 ? std::atoi(argv[3]) : 0;
  log::set_stdout_enabled(false);
  host::Application app;
  if (!app::prepare(app)) return 1;
  app::setup_hook(app);
  must(app, "init_database", {{"password", argv[1]}});
  fill_practice(app, patients, true, range_of);
  must(app, "save_praxis_stammdaten",
       {{"stammdaten",
         {{"praxisname", "Praxis am Park"},
          {"inhaber", "Dr. Lena Brandt"},
          {"strasse", "Parkweg 3"},
          {"plz", "10115"},
          {"ort", "Berlin"},
          {"defaultSteigerungsfaktor", 2.3},
          {"zahlungsfristTage", 14},
          {"mahnfristTage", 14},
          {"mahngebuehr1", 5.0},
          {"mahngebuehr2", 10.0},
          {"mahngebuehr3", 15.0},
          {"arbeitszeitStart", "08:00"},
          {"arbeitszeitEnde", "18:00"}}}});
  const std::string today = host::local_today();
  for (int i = 0; i < 8; ++i) {
    const auto termin = must(app, "create_termin",
                             {{"termin",
                               {{"datum", today},
                                {"uhrzeit", fmt::format("{:02}:30", 8 + i)},
                                {"notiz", i % 3 == 0 ? "Erstgespräch" : ""}}}});
    if (i == 5) continue;  // a blocker
    must(app, "create_sitzung",
         {{"sitzung", {{"terminId", id_of(termin)}, {"therapieId", 1 + i * 10}, {"goaCode", "870"}}}});
  }
  std::printf("filled %d patients\n", patients);
  return 0;
}
