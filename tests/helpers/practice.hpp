#pragma once
// The practice in a test's database: patients, therapies and sessions made through
// their commands, rows of neighbouring areas written straight into the store,
// dates relative to now, and checks of replies.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helpers/invoke.hpp"
#include "helpers/store.hpp"

namespace velmoran::test::practice {

using velmoran::test::call;
using velmoran::test::Store;

// ["init_database",…] with the test password: creates the database or unlocks it.
std::string unlock();

// An appointment on `datum` at `uhrzeit` with a session of the therapy.
struct SeedSitzung {
  std::int64_t therapie_id;
  std::string datum, uhrzeit;
  std::string goa_code = "870";
};

// Creates the database in `home` with the patients (ids 1, 2, … in order), each
// with the running therapy a new patient gets (the same ids), and the sessions
// (ids 1, 2, … in order).
void seed_practice(const TempHome& home, const std::vector<std::string>& patients,
                   const std::vector<SeedSitzung>& sitzungen = {});

// UTC dates (year-month-day) shifted by whole days; local dates and times
// (hours:minutes) shifted by seconds; the local year.
std::string utc_date(int days_from_today = 0);
std::string local_date(long seconds_from_now = 0);
std::string local_time(long seconds_from_now = 0);
int local_year();

// Whether `r` was rejected with the AppError `type` and `details` (a text, or the
// NotFound object of not_found()).
::testing::AssertionResult rejected(const InvokeReply& r, std::string_view type, const nlohmann::json& details);
// Whether `r` resolved with `value`.
::testing::AssertionResult resolved(const InvokeReply& r, const nlohmann::json& value);
nlohmann::json not_found(std::string_view entity, std::int64_t id);

// A home whose database holds patient 1 ("Erika Muster") with her therapy 1
// (create_patient opens one); calls
// run with run_unlocked(world.home, …).
struct World {
  TempHome home;
  World();
};

// Rows inserted with the store's own connection; each answers its new id.
std::int64_t termin(Store& store, const std::string& datum, const std::string& uhrzeit);
std::int64_t sitzung(Store& store, std::int64_t termin_id, std::int64_t therapie_id, const std::string& goa_code);
std::int64_t rechnung(Store& store, std::int64_t patient_id, const std::string& nummer, const std::string& status);
std::int64_t position(Store& store, std::int64_t rechnung_id, std::optional<std::int64_t> sitzung_id,
                      const std::string& beschreibung, const std::string& betrag);

}  // namespace velmoran::test::practice
