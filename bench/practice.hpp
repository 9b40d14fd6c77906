#pragma once
// What the database benchmarks share: a throwaway home, the real command path,
// the cost of one SQLCipher key derivation, medians, and a practice filled
// through the commands.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "db/sqlite.hpp"
#include "host/application.hpp"
#include "host/call.hpp"
#include "host/clock.hpp"
#include "host/logging.hpp"

namespace velmoran::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

inline double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs.empty() ? 0.0 : xs[xs.size() / 2];
}

// A fresh folder that HOME and the data folder point into while it lives.
struct Home {
  fs::path dir;
  Home() {
    char tmpl[] = "/tmp/velmoran-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  ~Home() { fs::remove_all(dir); }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
};

// One command as the page sends it; its reply is serialised as the bridge does.
inline host::Reply call(host::Application& app, const std::string& name, nlohmann::json args) {
  auto reply = app::run_command(app, host::Call{name, std::move(args), false});
  (void)host::envelope_text(reply);
  return reply;
}

inline host::Reply must(host::Application& app, const std::string& name, nlohmann::json args) {
  auto reply = call(app, name, args);
  if (!reply.ok) {
    std::fprintf(stderr, "%s failed: %s\n", name.c_str(), reply.value.dump().c_str());
    std::exit(1);
  }
  return reply;
}

inline std::int64_t id_of(const host::Reply& r) {
  if (r.value.is_number_integer()) return r.value.get<std::int64_t>();
  return r.value.at("id").get<std::int64_t>();
}

// One passphrase key derivation: the first read of a keyed file derives the key.
inline double derivation_seconds(const fs::path& dir) {
  const fs::path p = dir / "kdf.db";
  {
    auto conn = db::Connection::open(p);
    if (!conn || !conn->key("benchmark-passphrase") || !conn->exec("CREATE TABLE t(a)")) std::abort();
  }
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    auto conn = db::Connection::open(p);
    if (!conn || !conn->key("benchmark-passphrase")) std::abort();
    const auto t = Clock::now();
    if (!conn->exec("SELECT count(*) FROM sqlite_master")) std::abort();  // reads page 1: derives the key
    runs.push_back(seconds_since(t));
  }
  fs::remove(p);
  return median(runs);
}

// The n-th day after `from`, as year-month-day.
inline std::string day_after(std::chrono::year_month_day from, int n) {
  using namespace std::chrono;
  const year_month_day d{sys_days{from} + days{n}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

// The n-th calendar day from 2014-01-01.
inline std::string day(int n) {
  using namespace std::chrono;
  return day_after(2014y / January / 1, n);
}

// The n-th day of the current year (invoices are issued in their own year).
inline std::string day_this_year(int n) {
  using namespace std::chrono;
  return day_after(year_month_day{floor<days>(system_clock::now())}.year() / January / 1, n);
}

// The commands of `body` run with the clock at 10:00 local time of `datum`
// (an invoice is issued, a dunning letter written, on the day it is dated).
template <class Body>
void on_day(const std::string& datum, Body&& body) {
  host::set_fixed_now(host::parse_local_datetime(datum + "T10:00:00"));
  body();
  host::set_fixed_now(std::nullopt);
}

// Patients (each gets its running therapy from create_patient), and for every
// 10th patient 20 sessions with notes, one invoice over two of them issued on the
// year's first day and,
// for every other such invoice, a dunning letter.
// `range_of` (0: `patients`) spreads the sessions over the days a fill of that
// many patients takes, from its first day to its last, as few patients show that
// the program bills every one of them.
inline void fill_practice(host::Application& app, int patients, bool with_sessions = true, int range_of = 0) {
  static const char* kTowns[] = {"Berlin", "Köln", "Ulm", "Hamburg", "Bremen"};
  // All of them before the year's first day, the day their invoices are issued (an
  // invoice bills only sessions that took place), and not before the first day of
  // the tariffs they are billed by (src/db/seed.cpp): eight a day from 08:00 on the
  // hour, or as many more in the ten hours as that range takes.
  using namespace std::chrono;
  const year_month_day first_tariff_day{2013y / January / 1};
  const sys_days year_start{year_month_day{floor<days>(system_clock::now())}.year() / January / 1};
  const bool spread = range_of > patients;
  if (!spread) range_of = patients;
  const int groups = range_of / 10 + 1;  // every 10th patient's 20 sessions
  const int filled_groups = (patients + 9) / 10;
  const int usable_days = static_cast<int>((year_start - sys_days{first_tariff_day}).count()) - 1;
  const int per_day = std::max(8, (groups * 20 + usable_days - 1) / usable_days);
  const int minutes_apart = per_day == 8 ? 60 : 600 / per_day;
  const int session_days = groups * 20 / per_day + 1;
  const year_month_day first{year_start - days{session_days}};
  for (int i = 0; i < patients; ++i) {
    const auto patient = must(app, "create_patient",
                              {{"patient",
                                {{"name", fmt::format("Patient {:05}", i)},
                                 {"geburtsdatum", "1980-04-01"},
                                 {"strasse", "Hauptstr. 1"},
                                 {"plz", "12345"},
                                 {"ort", kTowns[i % 5]}}}});
    if (!with_sessions || i % 10 != 0) continue;
    const std::int64_t patient_id = id_of(patient);
    const std::int64_t therapie_id = patient_id;  // the therapy a new patient gets
    std::vector<std::int64_t> sitzungen;
    const int group = !spread ? i / 10 : filled_groups > 1 ? i / 10 * (groups - 1) / (filled_groups - 1) : 0;
    for (int s = 0; s < 20; ++s) {
      const int slot = group * 20 + s;
      const int minute = 8 * 60 + slot % per_day * minutes_apart;
      const auto termin = must(app, "create_termin",
                               {{"termin",
                                 {{"datum", day_after(first, slot / per_day)},
                                  {"uhrzeit", fmt::format("{:02}:{:02}", minute / 60, minute % 60)}}}});
      const auto sitzung =
          must(app, "create_sitzung",
               {{"sitzung",
                 {{"terminId", id_of(termin)},
                  {"therapieId", therapie_id},
                  {"goaCode", "870"},
                  {"dokumentation", fmt::format("Sitzung {} von Patient {}: Verlauf stabil, Übungen besprochen, "
                                                "Hausaufgaben für die kommende Woche vereinbart.",
                                                s + 1, i)}}}});
      sitzungen.push_back(id_of(sitzung));
    }
    std::int64_t rechnung_id = 0;
    on_day(day_this_year(0), [&] {
      const auto rechnung = must(app, "create_rechnung",
                                 {{"rechnung", {{"patientId", patient_id}, {"rechnungsdatum", day_this_year(0)}}}});
      rechnung_id = id_of(rechnung);
      for (int k = 0; k < 2; ++k)
        must(app, "create_rechnungs_position",
             {{"position",
               {{"rechnungId", rechnung_id},
                {"sitzungId", sitzungen[k]},
                {"beschreibung", "GOÄ 870"},
                {"einzelbetrag", 43.72},
                {"steigerungsfaktor", 2.3},
                {"betrag", 100.55}}}});
      must(app, "send_rechnung", {{"id", rechnung_id}});
    });
    if (i % 20 == 0)
      on_day(day_this_year(30), [&] {
        must(app, "create_mahnung",
             {{"mahnung",
               {{"rechnungId", rechnung_id},
                {"mahnstufe", 1},
                {"mahndatum", day_this_year(30)},
                {"faelligBis", day_this_year(44)},
                {"mahngebuehr", 5.0}}}});
      });
  }
}

}  // namespace velmoran::bench
