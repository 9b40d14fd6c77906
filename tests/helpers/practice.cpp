/*
 * Builds test data for a practice database and checks replies. seed_practice and World go through
 * the harness's commands, so a new patient also gets its therapy; termin, sitzung, rechnung and
 * position write a single row each through a Store. Those four end in inserted, whose answer is
 * the id the next row refers to: a termin id goes into sitzung, a rechnung id into position.
 * rejected and resolved compare a reply's JSON with the expected value and put the reply's text
 * into the failure message.
 */
#include "helpers/practice.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace velmoran::test::practice {

namespace {

std::string format(const std::tm& tm, const char* fmt) {
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

// The shift is made in elapsed seconds before the conversion, so across a clock change 86400
// seconds can land an hour off the same local time.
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
    // Sessions refer to appointments by position: the database is new and each round creates one
    // appointment, so round i = 0 makes appointment 1 and its session names terminId 1. Creating
    // other appointments in this list would break that.
    const auto& s = sitzungen[i];
    calls.push_back(call("create_termin", {{"termin", {{"datum", s.datum}, {"uhrzeit", s.uhrzeit}}}}));
    calls.push_back(call("create_sitzung",
                         {{"sitzung", {{"terminId", i + 1}, {"therapieId", s.therapie_id}, {"goaCode", s.goa_code}}}}));
  }
  const auto r = invoke(home, calls);
  // Two patients and one session make 1 + 2 + 2 = 5 calls, each owed a reply. ASSERT leaves only
  // this function, so a test that must stop here has to check HasFatalFailure.
  ASSERT_EQ(r.size(), calls.size());
  for (const auto& reply : r) ASSERT_TRUE(reply.ok) << reply.text;
}

std::string utc_date(int days_from_today) {
  // The cast comes before the product: 30000 days are 2592000000 seconds, too many for a 32-bit
  // int.
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days_from_today) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return format(tm, "%Y-%m-%d");
}

std::string local_date(long seconds_from_now) { return format(local_at(seconds_from_now), "%Y-%m-%d"); }
std::string local_time(long seconds_from_now) { return format(local_at(seconds_from_now), "%H:%M"); }
// tm_year counts from 1900, so 124 means 2024.
int local_year() { return local_at(0).tm_year + 1900; }

::testing::AssertionResult rejected(const InvokeReply& r, std::string_view type, const nlohmann::json& details) {
  // The whole object has to match, so an extra or missing key fails; the order of keys does not
  // matter.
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

namespace {

// Test values are fixed words and numbers: quoting them is enough here.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::int64_t inserted(Store& store, const std::string& sql) {
  store.exec(sql);
  // last_insert_rowid belongs to the connection, so the insert and this query must use the same
  // store with no other insert between them.
  return store.count("SELECT last_insert_rowid()");
}

}  // namespace

World::World() {
  const auto r =
      run_unlocked(home, {create_patient("Erika Muster"), call("get_therapien_by_patient", {{"patientId", 1}})});
  // EXPECT, because gtest's ASSERT macros return and cannot be used in a constructor.
  EXPECT_EQ(r.at(0).text, "1");
  EXPECT_EQ(r.at(1).value.size(), 1u) << "a new patient comes with a therapy: " << r.at(1).text;
}

std::int64_t termin(Store& store, const std::string& datum, const std::string& uhrzeit) {
  return inserted(store,
                  "INSERT INTO termine (datum, uhrzeit) VALUES (" + quoted(datum) + ", " + quoted(uhrzeit) + ")");
}

std::int64_t sitzung(Store& store, std::int64_t termin_id, std::int64_t therapie_id, const std::string& goa_code) {
  return inserted(store, "INSERT INTO sitzungen (termin_id, therapie_id, goa_code) VALUES (" +
                             std::to_string(termin_id) + ", " + std::to_string(therapie_id) + ", " + quoted(goa_code) +
                             ")");
}

std::int64_t rechnung(Store& store, std::int64_t patient_id, const std::string& nummer, const std::string& status) {
  return inserted(store, "INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES (" +
                             std::to_string(patient_id) + ", " + quoted(nummer) + ", '2024-04-01', " + quoted(status) +
                             ")");
}

std::int64_t position(Store& store, std::int64_t rechnung_id, std::optional<std::int64_t> sitzung_id,
                      const std::string& beschreibung, const std::string& betrag) {
  // Without a sitzung_id the column gets NULL. betrag goes in unquoted, so it has to be a number
  // as SQL writes it, such as 12.50.
  return inserted(store, "INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, betrag) VALUES (" +
                             std::to_string(rechnung_id) + ", " +
                             (sitzung_id ? std::to_string(*sitzung_id) : std::string("NULL")) + ", " +
                             quoted(beschreibung) + ", " + betrag + ")");
}

}  // namespace velmoran::test::practice
