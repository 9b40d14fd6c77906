/*
 * Runs the demo data command through the command harness, then opens the same store directly to
 * count rows with SQL. Every batch starts with the unlock call, and the direct connection has to
 * use the same password literal. One test pins what a first and a second seeding do, the other
 * that a failing one is undone as a whole.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "db/query.hpp"
#include "helpers/invoke.hpp"
#include "helpers/store.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace seed_test {

using velmoran::test::invoke;
using velmoran::test::TempHome;

namespace {

const std::string kUnlock = R"(["init_database",{"password":"demo-daten-pw"}])";
const std::string kSeed = R"(["seed_database",{}])";

// Reads the first column of the first row. It uses EXPECT because the ASSERT macros return without
// a value and so do not compile in a function that returns one. A step error counts as "no row"
// through value_or(false).
std::int64_t scalar(velmoran::db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(st) << sql;
  EXPECT_TRUE(st->step().value_or(false)) << sql;
  return st->int64(0);
}

// Local calendar date, offset by whole days of 86400 seconds, in the YYYY-MM-DD form in which
// dates compare correctly as text in the SQL below.
std::string local_date(int offset_days) {
  std::time_t t = std::time(nullptr) + offset_days * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

TEST(DemoData, FillsAnEmptyDatabaseOnce) {
  TempHome home;
  const auto r = invoke(home, {kUnlock, kSeed, kSeed});
  EXPECT_EQ(r[1].text, R"("Database seeded successfully with demo data, GOÄ tariffs and practice master data")");
  EXPECT_EQ(r[2].text, R"("Database already has data")");

  auto c = velmoran::test::open_store(home.app_data(), "demo-daten-pw");
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM patients"), 4);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM patients WHERE email IS NULL"), 1);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM therapien"), 5);
  EXPECT_EQ(scalar(c,
                   "SELECT COUNT(*) FROM sitzungen s JOIN termine t ON t.id = s.termin_id WHERE s.therapie_id = 4 "
                   "AND t.datum BETWEEN '2017-02-06' AND '2020-03-16'"),
            151);
  const std::string today = local_date(0);
  // This count depends on the day the test runs, hence a range below instead of a fixed number.
  const auto past5 = scalar(c,
                            "SELECT COUNT(*) FROM sitzungen s JOIN termine t ON t.id = s.termin_id WHERE "
                            "s.therapie_id = 5 AND t.datum <= '" +
                                today + "' AND t.notiz = 'Einzeltherapie'");
  EXPECT_GE(past5, 90);
  EXPECT_LE(past5, 106);
  EXPECT_EQ(
      scalar(c, "SELECT COUNT(*) FROM termine WHERE notiz = 'Geplante Einzeltherapie' AND datum > '" + today + "'"), 6);
  const auto total = scalar(c, "SELECT COUNT(*) FROM termine");
  // Uses the measured past5, so the sum holds on any day: with past5 = 100 the total is 265, and
  // the next query looks for the row with id 265.
  EXPECT_EQ(total, 151 + past5 + 6 + 8);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM termine WHERE id = " + std::to_string(total) + " AND datum = '" +
                          local_date(7) + "' AND uhrzeit = '14:00' AND id NOT IN (SELECT termin_id FROM sitzungen)"),
            1);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM termine WHERE id NOT IN (SELECT termin_id FROM sitzungen)"), 1);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM praxis_stammdaten WHERE id = 1 AND zahlungsfrist_tage = 14"), 1);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM audit_logs"), 0);
}

TEST(DemoData, AFailingInsertLeavesNothingBehind) {
  TempHome home;
  ASSERT_TRUE(invoke(home, {kUnlock})[0].ok);
  {
    // No patients, but an appointment holds id 1: the demo appointments clash.
    auto c = velmoran::test::open_store(home.app_data(), "demo-daten-pw");
    ASSERT_TRUE(c.exec("INSERT INTO termine (id, datum, uhrzeit) VALUES (1, '2020-01-01', '08:00')"));
  }
  const auto r = invoke(home, {kUnlock, kSeed});
  // The clash on id 1 comes after patients and therapies were due, so their zero counts below show
  // the rollback; the one appointment left is the row inserted above.
  EXPECT_EQ(r[1].value["type"], "ConstraintViolation") << r[1].text;
  auto c = velmoran::test::open_store(home.app_data(), "demo-daten-pw");
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM patients"), 0);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM therapien"), 0);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM termine"), 1);
}

}  // namespace seed_test
