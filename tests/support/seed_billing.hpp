#pragma once
// Helpers of the billing tests: building command lines, dates relative to now,
// and seeding the rows billing works on (patients, therapies, appointments,
// sessions) or breaking the store on purpose, through the store from the outside
// between two harness runs.
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "support/invoke.hpp"

namespace velmoran::test::billing {

inline constexpr const char* kPassword = "billing-geheim-1";

// ["init_database",{"password":kPassword}]: creates the database or unlocks it.
std::string unlock();
// One harness line ["name", args].
std::string call(std::string_view name, const nlohmann::json& args = nlohmann::json::object());

// Local and UTC dates (year-month-day) and local times (hours:minutes), shifted
// from now by the given number of days or seconds.
std::string utc_date(int days_from_today = 0);
std::string local_date(long seconds_from_now = 0);
std::string local_time(long seconds_from_now = 0);
int local_year();

// The store of `home`, opened with kPassword; the database must exist.
class Store {
 public:
  explicit Store(const TempHome& home);
  db::Connection& conn() { return conn_; }
  // Runs statements; throws on failure (the test then fails).
  void exec(const std::string& sql);
  std::int64_t patient(const std::string& name, double steigerungsfaktor = 2.3);
  std::int64_t therapie(std::int64_t patient_id);
  // An appointment on `datum` at `uhrzeit` with its session; the session's id.
  std::int64_t sitzung(std::int64_t therapie_id, const std::string& datum, const std::string& uhrzeit,
                       const std::string& goa_code = "870");
  // The single value of a one-row query, as text ("NULL" for NULL).
  std::string scalar(const std::string& sql);

 private:
  db::Connection conn_;
};

// Whether `r` was rejected with the AppError `type` and `details` (a text, or the
// NotFound object {"entity":…,"id":…}).
::testing::AssertionResult rejected(const InvokeReply& r, std::string_view type, const nlohmann::json& details);
// Whether `r` resolved with `value`.
::testing::AssertionResult resolved(const InvokeReply& r, const nlohmann::json& value);
// {"entity":…,"id":…}
nlohmann::json not_found(std::string_view entity, std::int64_t id);

// A created and unlocked database in `home` (one harness run).
void create_database(const TempHome& home);

}  // namespace velmoran::test::billing
