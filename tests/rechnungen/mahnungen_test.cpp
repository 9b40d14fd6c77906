// Dunning letters and the overdue list, through the command harness.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "rechnungen/rechnungen_pdf_support.hpp"
#include "records/calendar.hpp"
#include "helpers/practice.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace mahnungen_test {

using nlohmann::json;
using velmoran::test::invoke;
using velmoran::test::TempHome;
using namespace velmoran::test::practice;

namespace {

// The harness runs of these tests see 20 June 2024 as today unless a run is
// fixed to another day: an invoice is issued, a letter written, on its own day.
constexpr int kYear = 2024;
std::string day(int from_today) { return *velmoran::records::add_days("2024-06-20", from_today); }

// `calls` (after the unlock) in one harness run on `datum` at 10:00 in Berlin;
// the replies of `calls` only.
std::vector<velmoran::test::InvokeReply> on(const TempHome& home, const std::string& datum,
                                            const std::vector<std::string>& calls) {
  const auto now = velmoran::test::rechnungen::fixed_now((datum + "T10:00:00").c_str());
  std::vector<std::string> all = {unlock()};
  all.insert(all.end(), calls.begin(), calls.end());
  auto r = invoke(home, all);
  EXPECT_EQ(r.size(), all.size());
  if (!r.empty()) r.erase(r.begin());
  return r;
}

// A draft dated `datum` billing session `id` (GOÄ 870 at 2.3: 100.55 €), then
// sent: three calls, to run on that day.
void sent(std::vector<std::string>& calls, std::int64_t id, const std::string& datum) {
  calls.push_back(call("create_rechnung", {{"rechnung", {{"patientId", 1}, {"rechnungsdatum", datum}}}}));
  calls.push_back(call("create_rechnungs_position", {{"position",
                                                      {{"rechnungId", id},
                                                       {"sitzungId", id},
                                                       {"beschreibung", "GOÄ 870"},
                                                       {"einzelbetrag", 43.72},
                                                       {"steigerungsfaktor", 2.3},
                                                       {"betrag", 100.55}}}}));
  calls.push_back(call("send_rechnung", {{"id", id}}));
}

// Patient 1 with `n` sessions of 870, held by `datum`.
void seed_sessions(const TempHome& home, int n, const std::string& datum) {
  std::vector<SeedSitzung> sitzungen(static_cast<std::size_t>(n), SeedSitzung{1, datum, "10:00"});
  seed_practice(home, {"Anna Beispiel"}, sitzungen);
}

std::string mahnung(std::int64_t rechnung_id, int stufe, json extra = json::object()) {
  json m = {{"rechnungId", rechnung_id},
            {"mahnstufe", stufe},
            {"mahndatum", "2024-07-01"},
            {"faelligBis", "2024-07-15"},
            {"mahngebuehr", 5.0}};
  m.update(extra);
  return call("create_mahnung", {{"mahnung", m}});
}

std::string status(std::int64_t id, const char* to) {
  return call("change_rechnung_status", {{"id", id}, {"newStatus", to}});
}

const std::string kNotSent = "Mahnungen können nur für versendete Rechnungen erstellt werden";

std::string level_text(int n) { return fmt::format("Mahnstufe muss {} sein (nächste erwartete Stufe)", n); }

std::vector<std::int64_t> invoice_ids(const json& overdue) {
  std::vector<std::int64_t> out;
  for (const auto& u : overdue) out.push_back(u["rechnung"]["id"]);
  return out;
}

}  // namespace

TEST(Mahnungen, LevelsFollowOneAnother) {
  TempHome home;
  seed_sessions(home, 3, "2024-05-02");
  std::vector<std::string> c;
  sent(c, 1, "2024-06-01");
  sent(c, 2, "2024-06-01");
  c.push_back(status(2, "bezahlt"));
  sent(c, 3, "2024-06-01");
  c.push_back(status(3, "storniert"));  // cancellation invoice 4
  c.push_back(call("create_rechnung", {{"rechnung", {{"patientId", 1}, {"rechnungsdatum", "2024-06-01"}}}}));  // 5
  auto r = on(home, "2024-06-01", c);
  ASSERT_TRUE(resolved(r[10], 4));

  // Each level once the one before is due: 1 July, 16 July, 31 July.
  r = on(home, "2024-07-01",
         {mahnung(1, 2), mahnung(1, 1, {{"mahngebuehr", 2.5}, {"notizen", "erste"}}), mahnung(1, 1),
          call("get_rechnung", {{"id", 1}}), call("get_rechnungen"), call("get_mahnung", {{"id", 1}})});
  ASSERT_EQ(r.size(), 6u);
  EXPECT_TRUE(rejected(r[0], "BusinessRule", level_text(1)));
  EXPECT_TRUE(resolved(r[1], 1));
  EXPECT_TRUE(rejected(r[2], "BusinessRule", level_text(2)));
  EXPECT_EQ(r[3].value["status"], "gemahnt");
  std::map<std::int64_t, std::string> stati;
  for (const auto& row : r[4].value) stati[row["id"]] = row["status"];
  EXPECT_EQ(stati, (std::map<std::int64_t, std::string>{
                       {1, "gemahnt"}, {2, "bezahlt"}, {3, "storniert"}, {4, "versendet"}, {5, "entwurf"}}));
  EXPECT_EQ(r[5].text, fmt::format(R"({{"id":1,"rechnungId":1,"mahnstufe":1,"mahndatum":"2024-07-01",)"
                                   R"("faelligBis":"2024-07-15","mahngebuehr":2.5,"notizen":"erste",)"
                                   R"("rechnungsnummer":"{}-0001","patientName":"Anna Beispiel",)"
                                   R"("rechnungsBetrag":100.55}})",
                                   kYear));
  r = on(home, "2024-07-16", {mahnung(1, 2, {{"mahndatum", "2024-07-16"}, {"faelligBis", "2024-07-30"}})});
  EXPECT_TRUE(resolved(r[0], 2));

  const auto next = [](std::int64_t id) { return call("get_next_mahnstufe", {{"rechnungId", id}}); };
  const json late = {{"mahndatum", "2024-07-31"}, {"faelligBis", "2024-08-14"}};
  r = on(home, "2024-07-31",
         {mahnung(1, 3, late), mahnung(1, 4, late), mahnung(1, 3, late), next(1), mahnung(2, 1, late),
          mahnung(3, 1, late), mahnung(4, 1, late), mahnung(5, 1, late), mahnung(99, 1, late), next(2), next(5),
          next(4), next(99), call("get_mahnungen_by_rechnung", {{"rechnungId", 1}}),
          call("get_mahnungen_by_rechnung", {{"rechnungId", 99}}), call("get_mahnung", {{"id", 99}}),
          status(1, "bezahlt"), call("get_rechnung", {{"id", 1}}), call("get_mahnungen")});
  ASSERT_EQ(r.size(), 19u);
  EXPECT_TRUE(resolved(r[0], 3));
  EXPECT_TRUE(rejected(r[1], "BusinessRule", "Maximal 3 Mahnstufen sind erlaubt"));
  EXPECT_TRUE(rejected(r[2], "BusinessRule", level_text(4)));
  EXPECT_TRUE(rejected(r[3], "BusinessRule", "Alle 3 Mahnstufen wurden bereits erstellt"));
  for (int i : {4, 5, 6, 7}) EXPECT_TRUE(rejected(r[i], "BusinessRule", kNotSent)) << i;
  EXPECT_TRUE(rejected(r[8], "NotFound", not_found("Record", 0)));
  for (int i : {9, 10, 11, 12}) EXPECT_TRUE(resolved(r[i], 1)) << i;
  ASSERT_EQ(r[13].value.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r[13].value[i]["mahnstufe"], i + 1);
  EXPECT_TRUE(resolved(r[14], json::array()));
  EXPECT_TRUE(rejected(r[15], "NotFound", not_found("Record", 0)));
  EXPECT_TRUE(resolved(r[16], nullptr)) << "the stored status stayed versendet";
  EXPECT_EQ(r[17].value["status"], "bezahlt");
  EXPECT_EQ(r[18].value.size(), 3u);
}

TEST(Mahnungen, OverdueRechnungen) {
  TempHome home;
  seed_sessions(home, 7, day(-50));
  const std::string old = day(-40);
  std::vector<std::string> c;
  sent(c, 1, old);  // 1: a credit of its amount follows, nothing owed in sum
  sent(c, 2, old);  // 2: dunned, the letter not yet due
  sent(c, 3, old);  // 3: dunned twice, the second letter due two days ago
  sent(c, 4, old);  // 4: paid
  sent(c, 5, old);  // 5: cancelled, 8 is its cancellation invoice
  for (const auto& x : on(home, old, c)) ASSERT_TRUE(x.ok) << x.text;
  const auto letter = [](std::int64_t id, int stufe, int datum, int faellig) {
    return mahnung(id, stufe, {{"mahndatum", day(datum)}, {"faelligBis", day(faellig)}});
  };
  const std::vector<std::pair<int, std::vector<std::string>>> days = {
      {-24, {letter(3, 1, -24, -10)}},
      {-20, {letter(2, 1, -20, 5)}},
      {-15, {}},  // 6: due yesterday
      {-13, {}},  // 7: due tomorrow
      {-9, {letter(3, 2, -9, -2)}},
      {0, {status(4, "bezahlt"), status(5, "storniert")}},
  };
  std::int64_t id = 6;
  for (auto [d, calls] : days) {
    if (d == -15 || d == -13) sent(calls, id++, day(d));
    for (const auto& x : on(home, day(d), calls)) ASSERT_TRUE(x.ok) << d << ": " << x.text;
  }
  {
    Store store(home);
    // A credit written before lines below 0 were refused, and a cancellation
    // invoice as old as the others.
    position(store, 1, std::nullopt, "Gutschrift", "-100.55");
    store.exec("UPDATE rechnungen SET rechnungsdatum = '" + old + "' WHERE id = 8");
  }

  const std::string list = call("get_ueberfaellige_rechnungen");
  auto r = on(home, day(0), {list, mahnung(8, 1, {{"mahndatum", day(0)}, {"faelligBis", day(14)}})});
  EXPECT_EQ(invoice_ids(r[0].value), (std::vector<std::int64_t>{3, 6}));
  EXPECT_TRUE(rejected(r[1], "BusinessRule", kNotSent));
  const auto& a = r[0].value[1];
  EXPECT_EQ(a["rechnung"].dump(),
            fmt::format(R"({{"id":6,"patientId":1,"patientName":"Anna Beispiel","rechnungsnummer":"{}-0006",)"
                        R"("rechnungsdatum":"{}","status":"versendet","zahlungsdatum":null,"notizen":null,)"
                        R"("diagnoseText":null,"storniertRechnungId":null}})",
                        kYear, day(-15)));
  EXPECT_EQ(a["naechsteMahnstufe"], 1);
  EXPECT_EQ(a["tageUeberfaellig"], 1);
  EXPECT_TRUE(a["letztesMahndatum"].is_null());
  EXPECT_EQ(a["offenerBetrag"], 100.55);
  const auto& e = r[0].value[0];
  EXPECT_EQ(e["rechnung"]["status"], "gemahnt");
  EXPECT_EQ(e["naechsteMahnstufe"], 3);
  EXPECT_EQ(e["letztesMahndatum"], day(-9));
  EXPECT_EQ(e["tageUeberfaellig"], 2) << "counted from the highest letter's due date";

  // The practice's payment term replaces the default; without a term 14 days hold.
  Store(home).exec(
      "INSERT INTO praxis_stammdaten (id, praxisname, inhaber, strasse, plz, ort, zahlungsfrist_tage) "
      "VALUES (1, 'Praxis', 'Dr. Muster', 'Weg 1', '10115', 'Berlin', 30)");
  r = on(home, day(0), {list});
  EXPECT_EQ(invoice_ids(r[0].value), (std::vector<std::int64_t>{3}));
  Store(home).exec("UPDATE praxis_stammdaten SET zahlungsfrist_tage = NULL");
  r = on(home, day(0), {list});
  EXPECT_EQ(invoice_ids(r[0].value), (std::vector<std::int64_t>{3, 6}));
}

// A letter whose audit row cannot be written is not stored, so the retry with the
// same level succeeds once the audit works again.
TEST(Mahnungen, FailedAuditStoresNoLetter) {
  TempHome home;
  seed_sessions(home, 1, "2024-05-02");
  std::vector<std::string> c;
  sent(c, 1, "2024-06-01");
  for (const auto& x : on(home, "2024-06-01", c)) ASSERT_TRUE(x.ok) << x.text;
  Store(home).exec(
      "CREATE TRIGGER refuse_dunning_audit BEFORE INSERT ON audit_logs WHEN NEW.table_name = 'mahnungen' "
      "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  auto r =
      on(home, "2024-07-01",
         {mahnung(1, 1), call("get_mahnungen_by_rechnung", {{"rechnungId", 1}}), call("get_rechnung", {{"id", 1}})});
  EXPECT_TRUE(rejected(r[0], "Sql", "audit refused"));
  EXPECT_TRUE(resolved(r[1], json::array()));
  EXPECT_EQ(r[2].value["status"], "versendet");
  Store(home).exec("DROP TRIGGER refuse_dunning_audit");
  r = on(home, "2024-07-01", {mahnung(1, 1), call("get_audit_logs_by_table", {{"tableName", "mahnungen"}})});
  EXPECT_TRUE(resolved(r[0], 1));
  ASSERT_EQ(r[1].value.size(), 1u);
  EXPECT_EQ(r[1].value[0]["action"], "CREATE");
  EXPECT_EQ(r[1].value[0]["recordId"], 1);
}

}  // namespace mahnungen_test
