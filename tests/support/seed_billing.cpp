/*
 * Prepares a practice for the billing tests through the commands themselves, so its rows arise as
 * they do in use. The calls are collected first and sent in a single run, with the database
 * unlocked by the first one. The rest computes dates relative to now and compares replies as JSON,
 * giving both sides in the message when they differ.
 */
#include "support/seed_billing.hpp"

#include <ctime>

namespace velmoran::test::billing {

namespace {

std::string format(const std::tm& tm, const char* fmt) {
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

std::tm local_at(long seconds_from_now) {
  const std::time_t t = std::time(nullptr) + seconds_from_now;
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string unlock() { return call("init_database", {{"password", velmoran::test::kPassword}}); }

void seed_practice(const TempHome& home, const std::vector<std::string>& patients,
                   const std::vector<SeedSitzung>& sitzungen) {
  std::vector<std::string> calls = {unlock()};
  for (const auto& name : patients) calls.push_back(create_patient(name));
  // A new patient comes with a running therapy: patient n has therapy n.
  for (std::size_t i = 0; i < sitzungen.size(); ++i) {
    const auto& s = sitzungen[i];
    calls.push_back(call("create_termin", {{"termin", {{"datum", s.datum}, {"uhrzeit", s.uhrzeit}}}}));
    // Appointments are numbered from 1 in a fresh database, so the one made just before for index
    // i has id i + 1. A home that already holds appointments would break this link.
    calls.push_back(call("create_sitzung",
                         {{"sitzung", {{"terminId", i + 1}, {"therapieId", s.therapie_id}, {"goaCode", s.goa_code}}}}));
  }
  const auto r = invoke(home, calls);
  // A failed ASSERT returns only from this function; the calling test runs on unless it checks for
  // the failure.
  ASSERT_EQ(r.size(), calls.size());
  for (const auto& reply : r) ASSERT_TRUE(reply.ok) << reply.text;
}

std::string utc_date(int days_from_today) {
  // UTC days have no clock change, so 86400 seconds always move the date by one day.
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days_from_today) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return format(tm, "%Y-%m-%d");
}

std::string local_date(long seconds_from_now) { return format(local_at(seconds_from_now), "%Y-%m-%d"); }
std::string local_time(long seconds_from_now) { return format(local_at(seconds_from_now), "%H:%M"); }
int local_year() { return local_at(0).tm_year + 1900; }

::testing::AssertionResult rejected(const InvokeReply& r, std::string_view type, const nlohmann::json& details) {
  // Converting the reply to plain json drops its key order, so only the content is compared.
  const nlohmann::json want = {{"details", details}, {"type", std::string(type)}};
  if (!r.ok && nlohmann::json(r.value) == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (r.ok ? "resolved " : "rejected ") << r.text << ", expected rejection "
                                       << want.dump();
}

::testing::AssertionResult resolved(const InvokeReply& r, const nlohmann::json& value) {
  if (r.ok && nlohmann::json(r.value) == value) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (r.ok ? "resolved " : "rejected ") << r.text << ", expected " << value.dump();
}

nlohmann::json not_found(std::string_view entity, std::int64_t id) {
  return {{"entity", std::string(entity)}, {"id", id}};
}

}  // namespace velmoran::test::billing
