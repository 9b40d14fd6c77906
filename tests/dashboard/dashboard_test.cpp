// The dashboard's summary read against the full lists it stands in for, on one
// store with the cases where cutting, ordering and ties decide what is shown.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers/practice.hpp"

using namespace velmoran::test;
using nlohmann::json;
using nlohmann::ordered_json;
namespace seed = velmoran::test::practice;

namespace {

// What the dashboard showed when it read the whole lists: the same rules on the
// full replies.
ordered_json from_full_lists(const ordered_json& patients, const ordered_json& therapien,
                             const ordered_json& rechnungen, const ordered_json& ueberfaellige,
                             const ordered_json& sitzungen, const ordered_json& termine) {
  ordered_json out = ordered_json::object();
  out["patientenCount"] = patients.size();
  std::int64_t laufend = 0;
  ordered_json near = ordered_json::array();
  for (const auto& t : therapien) {
    if (t["status"] != "laufend") continue;
    ++laufend;
    const auto& planned = t["geplanteSitzungen"];
    if (near.size() < 5 && !planned.is_null() && planned.get<int>() != 0 &&
        t["verwendeteSitzungen"].get<int>() >= planned.get<int>() * 0.8)
      near.push_back(t);
  }
  out["laufendeTherapienCount"] = laufend;
  out["therapienNaheLimit"] = near;
  std::vector<ordered_json> open;
  for (const auto& r : rechnungen)
    if ((r["status"] == "versendet" || r["status"] == "gemahnt") && r["storniertRechnungId"].is_null())
      open.push_back(r);
  out["offeneRechnungenCount"] = open.size();
  std::stable_sort(open.begin(), open.end(), [](const ordered_json& a, const ordered_json& b) {
    return a["rechnungsdatum"].get<std::string>() < b["rechnungsdatum"].get<std::string>();
  });
  if (open.size() > 5) open.resize(5);
  out["aeltesteOffeneRechnungen"] = open;
  out["ueberfaelligeCount"] = ueberfaellige.size();
  ordered_json first = ordered_json::array();
  for (std::size_t i = 0; i < ueberfaellige.size() && i < 5; ++i) first.push_back(ueberfaellige[i]);
  out["ueberfaellige"] = first;
  ordered_json named = ordered_json::array();
  for (const auto& termin : termine)
    for (const auto& s : sitzungen)
      if (s["terminId"] == termin["id"]) {
        named.push_back({{"terminId", termin["id"]}, {"patientName", s["patientName"]}});
        break;
      }
  out["terminSitzungen"] = named;
  return out;
}

std::vector<json> by_termin(const ordered_json& list) {
  std::vector<json> out(list.begin(), list.end());
  std::sort(out.begin(), out.end(), [](const json& a, const json& b) { return a["terminId"] < b["terminId"]; });
  return out;
}

}  // namespace

TEST(Dashboard, SummaryShowsWhatTheFullListsShow) {
  TempHome home;
  const std::string today = seed::local_date();
  std::vector<std::string> names;
  for (int i = 1; i <= 14; ++i) names.push_back(i % 2 ? "Zora " + std::to_string(i) : "Anna " + std::to_string(i));
  std::vector<seed::SeedSitzung> sessions;
  for (int i = 0; i < 16; ++i) sessions.push_back({2, "2024-01-" + std::to_string(10 + i), "09:00"});  // 16 of 20
  for (int i = 0; i < 15; ++i) sessions.push_back({3, "2024-02-" + std::to_string(10 + i), "09:00"});  // 15 of 20
  for (int i = 0; i < 4; ++i) sessions.push_back({5, "2024-03-0" + std::to_string(1 + i), "10:00"});   // 4 of 5
  sessions.push_back({6, today, "11:00"});
  seed::seed_practice(home, names, sessions);
  {
    Store store(home);
    store.exec("UPDATE therapien SET geplante_sitzungen = 20 WHERE id IN (2, 3)");
    store.exec("UPDATE therapien SET geplante_sitzungen = 5 WHERE id = 5");
    store.exec("UPDATE therapien SET geplante_sitzungen = 0 WHERE id = 4");
    store.exec("UPDATE therapien SET status = 'beendet', geplante_sitzungen = 1 WHERE id = 7");
    for (int id : {8, 9, 10, 11, 12}) {  // five more near their limit: only five are listed
      store.exec("UPDATE therapien SET geplante_sitzungen = 1, start_datum = '2023-0" + std::to_string(id - 7) +
                 "-01' WHERE id = " + std::to_string(id));
      const auto t = seed::termin(store, "2023-06-0" + std::to_string(id - 7), "08:00");
      seed::sitzung(store, t, id, "870");
    }
    // Twelve open invoices (ten of them overdue), several on the same day, with drafts, paid and cancelled ones between
    // them.
    for (int i = 0; i < 20; ++i) {
      const char* status = i % 7 == 3   ? "entwurf"
                           : i % 7 == 5 ? "bezahlt"
                           : i % 9 == 4 ? "storniert"
                           : i % 4 == 1 ? "gemahnt"
                                        : "versendet";
      const auto id = seed::rechnung(store, 1 + i % 14, "R-" + std::to_string(100 + i), status);
      store.exec("UPDATE rechnungen SET rechnungsdatum = '2024-0" + std::to_string(1 + i % 3) +
                 "-15' WHERE id = " + std::to_string(id));
      seed::position(store, id, std::nullopt, "Sitzung", "80.00");  // an invoice that claims nothing is never overdue
    }
    // A running therapy and an open invoice of no patient, written with foreign keys off:
    // the lists leave them out, and so do the counts.
    store.exec("PRAGMA foreign_keys = OFF");
    store.exec("INSERT INTO therapien (patient_id, start_datum, status) VALUES (99, '2024-01-01', 'laufend')");
    seed::rechnung(store, 99, "R-99", "versendet");
    // A group appointment today: three sessions of three patients; the list names one.
    const auto group = seed::termin(store, today, "08:00");
    for (int therapie : {9, 4, 13}) seed::sitzung(store, group, therapie, "870");
    seed::termin(store, today, "12:00");  // no session: a blocker
  }
  const auto r = run_unlocked(
      home,
      {call("get_patients"), call("get_therapien"), call("get_rechnungen"), call("get_ueberfaellige_rechnungen"),
       call("get_sitzungen"), call("get_termine_by_date_range", {{"startDate", today}, {"endDate", today}}),
       call("get_dashboard_summary", {{"datum", today}}), call("get_dashboard_summary", {{"datum", "2024-01-10"}}),
       call("get_dashboard_summary", {{"datum", "kein Datum"}})});
  ASSERT_EQ(r.size(), 9u);
  for (const auto& reply : r) ASSERT_TRUE(reply.ok) << reply.text;
  auto expected = from_full_lists(r[0].value, r[1].value, r[2].value, r[3].value, r[4].value, r[5].value);
  auto summary = r[6].value;
  // The sessions of the day are a set per appointment; the screen looks them up by id.
  EXPECT_EQ(by_termin(summary["terminSitzungen"]), by_termin(expected["terminSitzungen"]));
  summary.erase("terminSitzungen");
  expected.erase("terminSitzungen");
  EXPECT_EQ(summary, expected);

  EXPECT_EQ(r[6].value["patientenCount"], 14);
  EXPECT_EQ(r[6].value["offeneRechnungenCount"], 12);
  EXPECT_EQ(r[6].value["aeltesteOffeneRechnungen"].size(), 5u);
  EXPECT_EQ(r[6].value["therapienNaheLimit"].size(), 5u);
  EXPECT_EQ(r[6].value["ueberfaelligeCount"], 10);
  EXPECT_EQ(r[6].value["ueberfaellige"].size(), 5u);
  EXPECT_EQ(r[6].value["terminSitzungen"].size(), 2u);
  // Another day names that day's sessions; a text that is no day names none.
  EXPECT_EQ(r[7].value["terminSitzungen"], ordered_json::parse(R"([{"terminId":1,"patientName":"Anna 2"}])"));
  EXPECT_EQ(r[8].value["terminSitzungen"], ordered_json::array());
}

TEST(Dashboard, SummaryOfAnEmptyStore) {
  TempHome home;
  const auto r =
      run_unlocked(home, {call("get_dashboard_summary", {{"datum", "2024-05-01"}}), call("get_dashboard_summary")});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(
      seed::resolved(r[0], json::parse(R"({"patientenCount":0,"laufendeTherapienCount":0,"therapienNaheLimit":[],
    "offeneRechnungenCount":0,"aeltesteOffeneRechnungen":[],"ueberfaelligeCount":0,"ueberfaellige":[],"terminSitzungen":[]})")));
  EXPECT_FALSE(r[1].ok);  // the day is required
}

// The overdue head counts what the whole list holds: a line's amount counts in
// whole cents as an invoice prints it, and on one day the lower id comes first.
TEST(Dashboard, OverdueHeadCountsInWholeCentsAndBreaksTiesById) {
  TempHome home;
  seed::seed_practice(home, {"Anna Berg", "Otto Zeh"}, {});
  {
    Store store(home);
    const std::vector<std::vector<const char*>> lines = {
        {"0.004", "0.004"},  // 1: 0.8 of a cent in sum, but no whole cent: owes nothing
        {"0.005"},           // 2: half a cent rounds to one
        {"1.005"},           // 3: 1.01, though 1.005 * 100 lies just below 100.5
        {"10"},
        {"10"},
        {"10"},
        {"10"},
        {"10"},
        {"10"},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto id = seed::rechnung(store, 1 + i % 2, "R-" + std::to_string(i + 1), "versendet");
      store.exec("UPDATE rechnungen SET rechnungsdatum = '2024-01-15' WHERE id = " + std::to_string(id));
      for (const char* betrag : lines[i]) seed::position(store, id, std::nullopt, "Sitzung", betrag);
    }
  }
  const auto r = run_unlocked(
      home, {call("get_ueberfaellige_rechnungen"), call("get_dashboard_summary", {{"datum", seed::local_date()}})});
  ASSERT_EQ(r.size(), 2u);
  for (const auto& reply : r) ASSERT_TRUE(reply.ok) << reply.text;
  std::vector<std::int64_t> ids;
  for (const auto& u : r[0].value) ids.push_back(u["rechnung"]["id"].get<std::int64_t>());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(r[0].value[0]["offenerBetrag"], 0.01);
  EXPECT_EQ(r[0].value[1]["offenerBetrag"], 1.01);
  EXPECT_EQ(r[1].value["ueberfaelligeCount"], 8);
  ordered_json head = ordered_json::array();
  for (std::size_t i = 0; i < 5; ++i) head.push_back(r[0].value[i]);
  EXPECT_EQ(r[1].value["ueberfaellige"], head);
}

// Asked again, the summary is what the store holds now: a change between two reads,
// and a lock and unlock, are never answered with the summary read before them.
TEST(Dashboard, SummaryAgainFollowsEveryChange) {
  TempHome home;
  seed::seed_practice(home, {"Anna Berg", "Otto Zeh"}, {});
  {
    Store store(home);
    const auto id = seed::rechnung(store, 1, "R-1", "versendet");
    store.exec("UPDATE rechnungen SET rechnungsdatum = '2024-01-15' WHERE id = " + std::to_string(id));
    seed::position(store, id, std::nullopt, "Sitzung", "80.00");
  }
  const auto summary = call("get_dashboard_summary", {{"datum", seed::local_date()}});
  const auto r =
      run_unlocked(home, {summary, summary, call("change_rechnung_status", {{"id", 1}, {"newStatus", "bezahlt"}}),
                          summary, create_patient("Eva Kern"), summary, call("lock_database"),
                          call("init_database", {{"password", kPassword}}), summary});
  ASSERT_EQ(r.size(), 9u);
  for (const auto& reply : r) ASSERT_TRUE(reply.ok) << reply.text;
  const auto counts = [](const InvokeReply& reply) {
    const auto& v = reply.value;
    std::vector<std::int64_t> out;
    for (const char* key : {"patientenCount", "laufendeTherapienCount", "offeneRechnungenCount", "ueberfaelligeCount"})
      out.push_back(v[key].get<std::int64_t>());
    return out;
  };
  EXPECT_EQ(counts(r[0]), (std::vector<std::int64_t>{2, 2, 1, 1}));
  EXPECT_EQ(r[1].value, r[0].value);
  EXPECT_EQ(counts(r[3]), (std::vector<std::int64_t>{2, 2, 0, 0}));
  EXPECT_EQ(counts(r[5]), (std::vector<std::int64_t>{3, 3, 0, 0}));
  EXPECT_EQ(r[8].value, r[5].value);
}
