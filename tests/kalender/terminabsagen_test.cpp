/*
 * Runs appointment cancellations through the program's commands and compares the replies word for
 * word. The main test sends one long list of calls in a single run: appointments are created, the
 * cases try to cancel them, and follow-up calls move, read, delete and cancel again. Later calls
 * depend on the ids and rows left by earlier ones, so adding or reordering a call can shift the
 * expected ids and indices. The second test replaces the real clock with a fixed one to check the
 * deadline alone.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "helpers/fixed_now.hpp"
#include "helpers/store.hpp"

using namespace velmoran::test;
using nlohmann::json;

namespace {

// Local date and minute `offset` seconds from now, as the calendar stores them.
std::pair<std::string, std::string> local_in(long offset) {
  const std::time_t t = std::time(nullptr) + offset;
  std::tm tm{};
  localtime_r(&t, &tm);
  char d[16], h[8];
  std::strftime(d, sizeof d, "%Y-%m-%d", &tm);
  // Seconds are cut off, not rounded. At 12:00:30 an offset of -60 gives 11:59, which is 90
  // seconds ago, and 120 gives 12:02, 90 seconds ahead, so both stay on their side of now.
  std::strftime(h, sizeof h, "%H:%M", &tm);
  return {d, h};
}

json absage_termin(const std::pair<std::string, std::string>& at) {
  return {{"termin", {{"datum", at.first}, {"uhrzeit", at.second}}}};
}

json absage(int termin_id, const std::string& von, bool kurzfristig = false) {
  return {{"absage", {{"terminId", termin_id}, {"abgesagtVon", von}, {"kurzfristig", kurzfristig}}}};
}

// The text goes in unescaped, so it must hold no quote or backslash.
std::string business(const std::string& text) { return R"({"details":")" + text + R"(","type":"BusinessRule"})"; }

const std::string kPast = business("Vergangene Termine können nicht abgesagt werden");
const std::string kTwice = business("Dieser Termin wurde bereits abgesagt");
// The delimiter j is needed because the message itself contains a closing parenthesis followed by
// a quote, which would end a plain raw string.
const std::string kCheck =
    R"j({"details":"CHECK constraint failed: abgesagt_von IN ('patient', 'therapeut', 'sonstige')","type":"Sql"})j";
const std::string kBadStart = R"({"details":"Ungültiges Datum/Uhrzeit","type":"Validation"})";

}  // namespace

TEST(Terminabsagen, CreateRulesListAndDelete) {
  const auto day = 24L * 3600;
  const auto yesterday = local_in(-day);
  // Ids follow the order of creation from 1, and the cases refer to them by number. All eight must
  // be accepted here, even the past ones and 2099-02-30; the date is judged only at the
  // cancellation.
  const std::vector<json> termine = {
      absage_termin({local_in(day).first, "09:00"}),  // 1 tomorrow
      absage_termin({yesterday.first, "09:00"}),      // 2 yesterday
      absage_termin(local_in(-60)),                   // 3 a minute ago
      absage_termin(local_in(120)),                   // 4 within the next minutes
      absage_termin({"2099-01-15", "09:00:00"}),      // 5 time with seconds, stored as 09:00
      absage_termin({"2099-02-30", "10:00"}),         // 6 a day that does not exist
      absage_termin({"2099-01-15", "10:00"}),         // 7
      absage_termin({"2099-05-01", "10:00"}),         // 8 cancelled, then moved into the past
  };
  struct Case {
    const char* what;
    json args;
    std::string expected;  // the reply text
  };
  json with_grund = absage(7, "sonstige", true);
  with_grund["absage"]["grund"] = "Urlaub";
  // A reply in digits is the id of the new cancellation. Refused calls use up no id: the two words
  // rejected by the CHECK constraint lie between 3 and 4.
  const std::vector<Case> cases = {
      {"future appointment", absage(1, "patient"), "1"},
      {"second cancellation", absage(1, "therapeut"), kTwice},
      {"yesterday", absage(2, "patient"), kPast},
      {"a minute ago", absage(3, "patient"), kPast},
      {"in the next minutes, short notice as sent", absage(4, "therapeut", true), "2"},
      {"time with seconds", absage(5, "patient"), "3"},
      {"no such day", absage(6, "patient"), kBadStart},
      {"capitalised word", absage(7, "Patient"), kCheck},
      {"unknown word", absage(7, "praxis"), kCheck},
      {"after refused words", with_grund, "4"},
      {"no such appointment", absage(99, "patient"), R"({"details":{"entity":"Termin","id":99},"type":"NotFound"})"},
      {"before the move", absage(8, "patient"), "5"},
  };
  std::vector<std::string> calls;
  for (const auto& t : termine) calls.push_back(call("create_termin", t));
  for (const auto& c : cases) calls.push_back(call("create_terminabsage", c.args));
  // With 8 appointments and 12 cases this is 20, the index of the first follow-up reply.
  const std::size_t after = calls.size();
  calls.insert(
      calls.end(),
      {call("update_termin", {{"id", 8}, {"termin", {{"datum", yesterday.first}, {"uhrzeit", "10:00"}}}}),
       call("create_terminabsage", absage(8, "therapeut")),  // past comes before already cancelled
       call("get_terminabsagen"), call("get_terminabsage_by_termin", {{"terminId", 7}}),
       call("get_terminabsage_by_termin", {{"terminId", 2}}), call("get_terminabsage_by_termin", {{"terminId", 99}}),
       call("get_termin", {{"id", 4}}), call("delete_terminabsage", {{"id", 1}}),
       call("delete_terminabsage", {{"id", 99}}), call("get_termin", {{"id", 1}}),
       call("create_terminabsage", absage(1, "patient")), call("get_termine")});
  TempHome home;
  const auto r = run_unlocked(home, calls);
  ASSERT_EQ(r.size(), calls.size());
  for (std::size_t i = 0; i < termine.size(); ++i) ASSERT_TRUE(r[i].ok) << r[i].text;
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(r[termine.size() + i].text, cases[i].expected) << cases[i].what;
  // Counts from the follow-up calls: a[0] answers update_termin and a[11] the last get_termine.
  const auto* a = &r[after];
  EXPECT_EQ(a[0].text, "null");
  EXPECT_EQ(a[1].text, kPast);
  std::vector<std::int64_t> ids;
  for (const auto& x : a[2].value) ids.push_back(x["id"].get<std::int64_t>());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 4, 3, 2, 1})) << "highest id first";
  EXPECT_EQ(a[3].text, R"({"id":4,"terminId":7,"abgesagtVon":"sonstige","kurzfristig":true,"grund":"Urlaub"})");
  EXPECT_EQ(a[4].text, "null");
  EXPECT_EQ(a[5].text, "null");
  EXPECT_EQ(a[6].value["absage"].dump(),
            R"({"id":2,"terminId":4,"abgesagtVon":"therapeut","kurzfristig":true,"grund":null})");
  EXPECT_EQ(a[7].text, "null");
  EXPECT_EQ(a[8].text, "null");
  // Deleting the cancellation frees the appointment, so the next call can cancel it again.
  EXPECT_TRUE(a[9].value["absage"].is_null()) << a[9].text;
  EXPECT_EQ(a[10].text, "6") << "cancelled anew after the delete";
  EXPECT_EQ(a[11].value.size(), termine.size()) << "cancelled appointments stay in the calendar";
  for (const auto& t : a[11].value) {
    if (t["id"] == 5) {
      EXPECT_EQ(t["uhrzeit"], "09:00");
    }
  }
}

// The deadline is the program's clock, which a test fixes: an appointment a
// minute after that "now" can be cancelled, one a minute before it cannot
// (both lie in the past of the machine's own clock).
TEST(Terminabsagen, TheDeadlineFollowsTheProgramsClock) {
  // Has to stand before the run, so that both cancellations are judged against 10:00 and not
  // against the machine's clock.
  const auto now = fixed_now("2026-05-10T10:00:00");
  TempHome home;
  const auto r = run_unlocked(
      home, {call("create_termin", absage_termin({"2026-05-10", "09:59"})),
             call("create_termin", absage_termin({"2026-05-10", "10:01"})),
             call("create_terminabsage", absage(1, "patient")), call("create_terminabsage", absage(2, "patient"))});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[2].text, kPast);
  EXPECT_TRUE(r[3].ok) << r[3].text;
}
