#pragma once
// Helpers of the billing tests: a practice with patients, therapies and sessions
// to bill (made through their commands), dates relative to now, and checks of
// replies.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/invoke.hpp"
#include "support/records1_store.hpp"

namespace velmoran::test::billing {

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

}  // namespace velmoran::test::billing
