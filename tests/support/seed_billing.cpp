#include "support/seed_billing.hpp"

#include <ctime>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/store_access.hpp"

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

std::string unlock() { return call("init_database", {{"password", kPassword}}); }

std::string call(std::string_view name, const nlohmann::json& args) {
  return nlohmann::json::array({std::string(name), args}).dump();
}

std::string utc_date(int days_from_today) {
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days_from_today) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return format(tm, "%Y-%m-%d");
}

std::string local_date(long seconds_from_now) { return format(local_at(seconds_from_now), "%Y-%m-%d"); }
std::string local_time(long seconds_from_now) { return format(local_at(seconds_from_now), "%H:%M"); }
int local_year() { return local_at(0).tm_year + 1900; }

Store::Store(const TempHome& home) : conn_(open_store(home.app_data(), kPassword)) {}

void Store::exec(const std::string& sql) {
  if (auto r = conn_.exec(sql); !r) throw std::runtime_error("seeding failed: " + r.error().message + " in " + sql);
}

std::int64_t Store::patient(const std::string& name, double steigerungsfaktor) {
  auto st = conn_.prepare(
      "INSERT INTO patients (name, geburtsdatum, strasse, plz, ort, steigerungsfaktor) "
      "VALUES (?, '1980-02-03', 'Hauptstraße 1', '10115', 'Berlin', ?)");
  if (!st) throw std::runtime_error(st.error().message);
  st->bind(1, name).bind(2, steigerungsfaktor);
  if (auto r = st->run(); !r) throw std::runtime_error(r.error().message);
  return conn_.last_insert_rowid();
}

std::int64_t Store::therapie(std::int64_t patient_id) {
  auto st = conn_.prepare("INSERT INTO therapien (patient_id, start_datum, status) VALUES (?, '2024-01-01', 'laufend')");
  if (!st) throw std::runtime_error(st.error().message);
  st->bind(1, patient_id);
  if (auto r = st->run(); !r) throw std::runtime_error(r.error().message);
  return conn_.last_insert_rowid();
}

std::int64_t Store::sitzung(std::int64_t therapie_id, const std::string& datum, const std::string& uhrzeit,
                            const std::string& goa_code) {
  auto termin = conn_.prepare("INSERT INTO termine (datum, uhrzeit) VALUES (?, ?)");
  if (!termin) throw std::runtime_error(termin.error().message);
  termin->bind(1, datum).bind(2, uhrzeit);
  if (auto r = termin->run(); !r) throw std::runtime_error(r.error().message);
  const std::int64_t termin_id = conn_.last_insert_rowid();
  auto st = conn_.prepare("INSERT INTO sitzungen (termin_id, therapie_id, goa_code) VALUES (?, ?, ?)");
  if (!st) throw std::runtime_error(st.error().message);
  st->bind(1, termin_id).bind(2, therapie_id).bind(3, goa_code);
  if (auto r = st->run(); !r) throw std::runtime_error(r.error().message);
  return conn_.last_insert_rowid();
}

std::string Store::scalar(const std::string& sql) {
  auto st = conn_.prepare(sql);
  if (!st) throw std::runtime_error(st.error().message);
  if (auto r = st->expect_row(); !r) throw std::runtime_error(r.error().message);
  return st->is_null(0) ? "NULL" : st->text(0);
}

::testing::AssertionResult rejected(const InvokeReply& r, std::string_view type, const nlohmann::json& details) {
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

void create_database(const TempHome& home) {
  const auto r = invoke(home, {unlock()});
  ASSERT_EQ(r.size(), 1u);
  ASSERT_TRUE(r[0].ok) << r[0].text;
}

}  // namespace velmoran::test::billing
