/*
 * Tests the audit log commands end to end: rows go straight into the store with SQL, then the
 * commands run through the harness and their JSON replies are compared with counts and texts
 * worked out from those rows. A harness run with just the unlock call comes before the direct
 * inserts, because the tests fill audit_logs without creating it. The later run starts with the
 * unlock call again, so reply 0 belongs to it and the queries count from 1. The second test also
 * puts a reference SQL query to the same table and demands equal answers.
 */
#include <gtest/gtest.h>

#include "helpers/invoke.hpp"
#include "helpers/store.hpp"

using velmoran::test::invoke;
using velmoran::test::TempHome;

namespace {

// Must carry the same password as the open_store calls below, since both open the same database.
const std::string kUnlock = R"(["init_database",{"password":"audit-test-pw"}])";

// 150 rows over three UTC days: 50 per day, actions and tables cycling.
void seed(const TempHome& home) {
  auto conn = velmoran::test::open_store(home.app_data(), "audit-test-pw");
  auto st = conn.prepare(
      "INSERT INTO audit_logs (timestamp, action, table_name, record_id, field_name, old_value, new_value) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  ASSERT_TRUE(st);
  const char* actions[] = {"CREATE", "UPDATE", "DELETE"};
  for (int i = 0; i < 150; ++i) {
    const int day = 10 + i / 50;
    char ts[32];
    // The hour follows the index within the day, minute and second the running index: i = 149
    // gives day 12, hour 49 / 3 = 16 and 149 % 60 = 29. Minutes wrap at i = 60 and 120, so id
    // order and time order part there: on day 11, i = 59 is 03:59:59 and i = 60 is 03:00:00.
    std::snprintf(ts, sizeof ts, "2026-03-%02d %02d:%02d:%02d", day, (i % 50) / 3, i % 60, i % 60);
    st->reset();
    st->bind(1, std::string(ts)).bind(2, actions[i % 3]).bind(3, i % 2 ? "patients" : "therapien");
    st->bind(4, std::int64_t{i % 5});
    // i % 3 == 1 picks the UPDATE rows. A plain SQLite reset leaves earlier bindings in place, so
    // the other rows bind nulls explicitly rather than inherit these values.
    if (i % 3 == 1)
      st->bind(5, "name").bind(6, "a").bind(7, "b");
    else
      st->bind_null(5).bind_null(6).bind_null(7);
    ASSERT_TRUE(st->run());
  }
}

std::size_t size_of(const velmoran::test::InvokeReply& r) {
  // EXPECT rather than ASSERT, as the fatal macros need a function that returns void.
  EXPECT_TRUE(r.ok) << r.text;
  return r.value.size();
}

}  // namespace

TEST(AuditQueries, LimitsActionsTablesAndDates) {
  TempHome home;
  ASSERT_TRUE(invoke(home, {kUnlock})[0].ok);
  seed(home);
  const auto r =
      invoke(home, {kUnlock, R"(["get_audit_logs",{}])", R"(["get_audit_logs",{"limit":0}])",
                    R"(["get_audit_logs",{"limit":-1}])", R"(["get_audit_logs_by_action",{"action":"UPDATE"}])",
                    R"(["get_audit_logs_by_action",{"action":"update"}])",
                    R"(["get_audit_logs_by_table",{"tableName":"patients","recordId":3}])",
                    R"(["get_audit_logs_by_table",{"tableName":"patients"}])",
                    R"(["get_audit_logs_by_date_range",{"startDate":"2026-03-11","endDate":"2026-03-11"}])",
                    R"(["get_audit_logs_by_date_range",{"startDate":"2026-03-12","endDate":"2026-03-10"}])"});
  ASSERT_EQ(r.size(), 10u);
  // Without a limit the reply stops at 100 of the 150 rows.
  EXPECT_EQ(size_of(r[1]), 100u);
  EXPECT_EQ(r[1].value[0]["timestamp"], "2026-03-12 16:29:29") << "newest first";
  EXPECT_EQ(size_of(r[2]), 0u);
  // A negative limit means no limit, as in SQLite's LIMIT; zero above means no rows.
  EXPECT_EQ(size_of(r[3]), 150u);
  EXPECT_EQ(size_of(r[4]), 50u);
  for (const auto& row : r[4].value) EXPECT_EQ(row["action"], "UPDATE");
  EXPECT_EQ(size_of(r[5]), 0u);
  // Odd i are patients and i % 5 == 3 is record 3, which leaves i % 10 == 3: 15 of 150 rows.
  // Dropping recordId below gives all 75 odd rows.
  EXPECT_EQ(size_of(r[6]), 15u);
  for (const auto& row : r[6].value) EXPECT_EQ(row["recordId"], 3);
  EXPECT_EQ(size_of(r[7]), 75u);
  EXPECT_EQ(size_of(r[8]), 50u);
  for (const auto& row : r[8].value) EXPECT_TRUE(row["timestamp"].get<std::string>().starts_with("2026-03-11"));
  EXPECT_EQ(size_of(r[9]), 0u);
  // A row without a field change carries nulls; members in record order.
  const auto& plain = r[3].value.back();
  // The oldest entry is i = 0, so it comes last: id 1, CREATE, therapien, record 0. Comparing the
  // dumped text also pins the order of the members.
  EXPECT_EQ(plain.dump(), R"({"id":1,"timestamp":"2026-03-10 00:00:00","action":"CREATE","tableName":"therapien",)"
                          R"("recordId":0,"fieldName":null,"oldValue":null,"newValue":null})");
}

// Entries on both sides of midnight and of a year's end: every range answers
// exactly the entries whose date part lies between the bounds, newest first,
// for date bounds and for bounds of other forms alike.
TEST(AuditQueries, DateRangeKeepsTheDatePartOnDayBoundaries) {
  TempHome home;
  ASSERT_TRUE(invoke(home, {kUnlock})[0].ok);
  // The times are distinct, so newest first has one possible order. The entry written with T sorts
  // after those of its day written with a space, because 'T' is greater than ' '.
  const char* times[] = {"2025-12-31 23:59:59",     "2026-01-01 00:00:00",     "2026-03-09 23:59:59.999",
                         "2026-03-10 00:00:00",     "2026-03-10 23:59:59.999", "2026-03-11 00:00:00",
                         "2026-03-11 12:00:00",     "2026-03-11 23:59:59",     "2026-03-12 00:00:00",
                         "2026-03-12 23:59:59.999", "2026-03-13 00:00:00",     "2026-03-11T08:00:00"};
  {
    auto conn = velmoran::test::open_store(home.app_data(), "audit-test-pw");
    auto st = conn.prepare("INSERT INTO audit_logs (timestamp, action, table_name) VALUES (?, 'READ', 'patients')");
    ASSERT_TRUE(st);
    for (const char* t : times) {
      st->reset();
      st->bind(1, t);
      ASSERT_TRUE(st->run());
    }
  }
  // Bounds are compared as text with the date part. "2026-03-11 12:00:00" is greater than
  // "2026-03-11", so that range leaves out the whole of the 11th, noon entry included; "2026" is
  // less than "2026-01-01" and lets the year in from its first day.
  const std::vector<std::pair<std::string, std::string>> ranges = {
      {"2026-03-10", "2026-03-10"},
      {"2026-03-10", "2026-03-11"},
      {"2026-03-11", "2026-03-12"},
      {"2026-03-12", "2026-03-13"},
      {"2025-12-31", "2026-01-01"},
      {"2026-01-01", "2026-12-31"},
      {"2026-03-12", "2026-03-10"},
      {"2026-03-11 12:00:00", "2026-03-12"},
      {"2026", "2026-03-10"},
      {"2026-03", "2026-03-11"},
      {"", "~"},
  };
  std::vector<std::string> calls = {kUnlock};
  for (const auto& [from, to] : ranges)
    calls.push_back(
        nlohmann::json::array({"get_audit_logs_by_date_range", {{"startDate", from}, {"endDate", to}}}).dump());
  const auto r = invoke(home, calls);
  ASSERT_EQ(r.size(), ranges.size() + 1);

  auto conn = velmoran::test::open_store(home.app_data(), "audit-test-pw");
  // States the rule in its plainest form; BETWEEN includes both bounds.
  auto reference =
      conn.prepare("SELECT timestamp FROM audit_logs WHERE DATE(timestamp) BETWEEN ? AND ? ORDER BY timestamp DESC");
  ASSERT_TRUE(reference);
  std::vector<std::vector<std::string>> answered;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    ASSERT_TRUE(r[i + 1].ok) << r[i + 1].text;
    std::vector<std::string> got, want;
    for (const auto& row : r[i + 1].value) got.push_back(row["timestamp"]);
    reference->reset();
    reference->bind(1, ranges[i].first).bind(2, ranges[i].second);
    while (*reference->step()) want.push_back(reference->text(0));
    EXPECT_EQ(got, want) << ranges[i].first << " .. " << ranges[i].second;
    answered.push_back(got);
  }
  // The first and last day of each range count whole.
  EXPECT_EQ(answered[0], (std::vector<std::string>{"2026-03-10 23:59:59.999", "2026-03-10 00:00:00"}));
  EXPECT_EQ(answered[2],
            (std::vector<std::string>{"2026-03-12 23:59:59.999", "2026-03-12 00:00:00", "2026-03-11T08:00:00",
                                      "2026-03-11 23:59:59", "2026-03-11 12:00:00", "2026-03-11 00:00:00"}));
  EXPECT_EQ(answered[4], (std::vector<std::string>{"2026-01-01 00:00:00", "2025-12-31 23:59:59"}));
  EXPECT_TRUE(answered[6].empty());
}
