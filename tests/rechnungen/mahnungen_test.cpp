// Dunning letters and the overdue list, through the command harness.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "rechnungen/rechnungen_pdf_support.hpp"
#include "records/calendar.hpp"
#include "helpers/practice.hpp"

using nlohmann::json;
using velmoran::test::invoke;
using velmoran::test::TempHome;
using namespace velmoran::test::practice;

namespace {

// The harness runs of these tests see 20 June 2024 as today.
constexpr const char* kNow = "2024-06-20T10:00:00";
constexpr int kYear = 2024;
std::string day(int from_today) { return *velmoran::records::add_days("2024-06-20", from_today); }

// A draft dated `datum` with one position of `betrag` (and a credit), then sent: three calls.
void sent(std::vector<std::string>& calls, std::int64_t id, const std::string& datum, double betrag = 120.5,
          std::optional<double> credit = std::nullopt) {
  calls.push_back(call("create_rechnung", {{"rechnung", {{"patientId", 1}, {"rechnungsdatum", datum}}}}));
  calls.push_back(call("create_rechnungs_position",
                       {{"position", {{"rechnungId", id}, {"beschreibung", "GOÄ 870"}, {"betrag", betrag}}}}));
  if (credit)
    calls.push_back(call("create_rechnungs_position",
                         {{"position", {{"rechnungId", id}, {"beschreibung", "Gutschrift"}, {"betrag", *credit}}}}));
  calls.push_back(call("send_rechnung", {{"id", id}}));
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
  const auto now = velmoran::test::rechnungen::fixed_now(kNow);
  TempHome home;
  seed_practice(home, {"Anna Beispiel"});
  std::vector<std::string> c = {unlock()};
  sent(c, 1, "2024-06-01");             // 1-3
  sent(c, 2, "2024-06-01");             // 4-6
  c.push_back(status(2, "bezahlt"));    // 7
  sent(c, 3, "2024-06-01");             // 8-10
  c.push_back(status(3, "storniert"));  // 11: cancellation invoice 4
  c.push_back(call("create_rechnung", {{"rechnung", {{"patientId", 1}, {"rechnungsdatum", "2024-06-01"}}}}));  // 12: 5
  const auto next = [](std::int64_t id) { return call("get_next_mahnstufe", {{"rechnungId", id}}); };
  for (auto line : {mahnung(1, 2),
                    mahnung(1, 1, {{"mahngebuehr", 2.5}, {"notizen", "erste"}}),
                    mahnung(1, 1),
                    call("get_rechnung", {{"id", 1}}),
                    call("get_rechnungen"),
                    call("get_mahnung", {{"id", 1}}),
                    mahnung(1, 2),
                    mahnung(1, 3),
                    mahnung(1, 4),
                    mahnung(1, 3),
                    next(1),
                    mahnung(2, 1),
                    mahnung(3, 1),
                    mahnung(4, 1),
                    mahnung(5, 1),
                    mahnung(99, 1),
                    next(2),
                    next(5),
                    next(4),
                    next(99),
                    call("get_mahnungen_by_rechnung", {{"rechnungId", 1}}),
                    call("get_mahnungen_by_rechnung", {{"rechnungId", 99}}),
                    call("get_mahnung", {{"id", 99}}),
                    status(1, "bezahlt"),
                    call("get_rechnung", {{"id", 1}}),
                    call("get_mahnungen")})
    c.push_back(line);
  const auto r = invoke(home, c);
  ASSERT_EQ(r.size(), c.size());
  ASSERT_TRUE(resolved(r[11], 4));
  EXPECT_TRUE(rejected(r[13], "BusinessRule", level_text(1)));
  EXPECT_TRUE(resolved(r[14], 1));
  EXPECT_TRUE(rejected(r[15], "BusinessRule", level_text(2)));
  EXPECT_EQ(r[16].value["status"], "gemahnt");
  std::map<std::int64_t, std::string> stati;
  for (const auto& row : r[17].value) stati[row["id"]] = row["status"];
  EXPECT_EQ(stati, (std::map<std::int64_t, std::string>{
                       {1, "gemahnt"}, {2, "bezahlt"}, {3, "storniert"}, {4, "versendet"}, {5, "entwurf"}}));
  EXPECT_EQ(r[18].text, fmt::format(R"({{"id":1,"rechnungId":1,"mahnstufe":1,"mahndatum":"2024-07-01",)"
                                    R"("faelligBis":"2024-07-15","mahngebuehr":2.5,"notizen":"erste",)"
                                    R"("rechnungsnummer":"{}-0001","patientName":"Anna Beispiel",)"
                                    R"("rechnungsBetrag":120.5}})",
                                    kYear));
  EXPECT_TRUE(resolved(r[19], 2));
  EXPECT_TRUE(resolved(r[20], 3));
  EXPECT_TRUE(rejected(r[21], "BusinessRule", "Maximal 3 Mahnstufen sind erlaubt"));
  EXPECT_TRUE(rejected(r[22], "BusinessRule", level_text(4)));
  EXPECT_TRUE(rejected(r[23], "BusinessRule", "Alle 3 Mahnstufen wurden bereits erstellt"));
  for (int i : {24, 25, 26, 27}) EXPECT_TRUE(rejected(r[i], "BusinessRule", kNotSent)) << i;
  EXPECT_TRUE(rejected(r[28], "NotFound", not_found("Record", 0)));
  for (int i : {29, 30, 31, 32}) EXPECT_TRUE(resolved(r[i], 1)) << i;
  ASSERT_EQ(r[33].value.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r[33].value[i]["mahnstufe"], i + 1);
  EXPECT_TRUE(resolved(r[34], json::array()));
  EXPECT_TRUE(rejected(r[35], "NotFound", not_found("Record", 0)));
  EXPECT_TRUE(resolved(r[36], nullptr)) << "the stored status stayed versendet";
  EXPECT_EQ(r[37].value["status"], "bezahlt");
  EXPECT_EQ(r[38].value.size(), 3u);
}

TEST(Mahnungen, OverdueRechnungen) {
  const auto now = velmoran::test::rechnungen::fixed_now(kNow);
  TempHome home;
  seed_practice(home, {"Anna Beispiel"});
  const std::string old = day(-40);
  // Issued in the order of their dates, as issue dates rise with the numbers.
  std::vector<std::string> c = {unlock()};
  sent(c, 1, old, 50.0, -50.0);  // 3: nothing owed in sum
  sent(c, 2, old);               // 4: dunned, the letter not yet due
  sent(c, 3, old);               // 5: dunned twice, the second letter due two days ago
  sent(c, 4, old);               // 6: paid
  sent(c, 5, old);               // 7: cancelled, 8 is its cancellation invoice
  sent(c, 6, day(-15));          // 1: due yesterday
  sent(c, 7, day(-13));          // 2: due tomorrow
  c.push_back(mahnung(2, 1, {{"mahndatum", day(-20)}, {"faelligBis", day(5)}}));
  c.push_back(mahnung(3, 1, {{"mahndatum", day(-24)}, {"faelligBis", day(-10)}}));
  c.push_back(mahnung(3, 2, {{"mahndatum", day(-9)}, {"faelligBis", day(-2)}}));
  c.push_back(status(4, "bezahlt"));
  c.push_back(status(5, "storniert"));
  auto r = invoke(home, c);
  ASSERT_TRUE(resolved(r.back(), 8));
  // A cancellation invoice as old as the others.
  Store(home).exec("UPDATE rechnungen SET rechnungsdatum = '" + old + "' WHERE id = 8");

  const std::string list = call("get_ueberfaellige_rechnungen");
  r = invoke(home, {unlock(), list, mahnung(8, 1)});
  EXPECT_EQ(invoice_ids(r[1].value), (std::vector<std::int64_t>{1, 3, 6}));
  EXPECT_TRUE(rejected(r[2], "BusinessRule", kNotSent));
  const auto& a = r[1].value[2];
  EXPECT_EQ(a["rechnung"].dump(),
            fmt::format(R"({{"id":6,"patientId":1,"patientName":"Anna Beispiel","rechnungsnummer":"{}-0006",)"
                        R"("rechnungsdatum":"{}","status":"versendet","zahlungsdatum":null,"notizen":null,)"
                        R"("diagnoseText":null,"storniertRechnungId":null}})",
                        kYear, day(-15)));
  EXPECT_EQ(a["naechsteMahnstufe"], 1);
  EXPECT_GE(a["tageUeberfaellig"].get<std::int64_t>(), 1);
  EXPECT_LE(a["tageUeberfaellig"].get<std::int64_t>(), 2);
  EXPECT_TRUE(a["letztesMahndatum"].is_null());
  EXPECT_EQ(a["offenerBetrag"], 120.5);
  EXPECT_EQ(r[1].value[0]["offenerBetrag"], 0.0);
  const auto& e = r[1].value[1];
  EXPECT_EQ(e["rechnung"]["status"], "gemahnt");
  EXPECT_EQ(e["naechsteMahnstufe"], 3);
  EXPECT_EQ(e["letztesMahndatum"], day(-9));
  EXPECT_GE(e["tageUeberfaellig"].get<std::int64_t>(), 2) << "counted from the highest letter's due date";
  EXPECT_LE(e["tageUeberfaellig"].get<std::int64_t>(), 3);

  // The practice's payment term replaces the default; without a term 14 days hold.
  Store(home).exec(
      "INSERT INTO praxis_stammdaten (id, praxisname, inhaber, strasse, plz, ort, zahlungsfrist_tage) "
      "VALUES (1, 'Praxis', 'Dr. Muster', 'Weg 1', '10115', 'Berlin', 30)");
  r = invoke(home, {unlock(), list});
  EXPECT_EQ(invoice_ids(r[1].value), (std::vector<std::int64_t>{1, 3}));
  Store(home).exec("UPDATE praxis_stammdaten SET zahlungsfrist_tage = NULL");
  r = invoke(home, {unlock(), list});
  EXPECT_EQ(invoice_ids(r[1].value), (std::vector<std::int64_t>{1, 3, 6}));
}

// A letter whose audit row cannot be written is not stored, so the retry with the
// same level succeeds once the audit works again.
TEST(Mahnungen, FailedAuditStoresNoLetter) {
  const auto now = velmoran::test::rechnungen::fixed_now(kNow);
  TempHome home;
  seed_practice(home, {"Anna Beispiel"});
  Store(home).exec(
      "CREATE TRIGGER refuse_dunning_audit BEFORE INSERT ON audit_logs WHEN NEW.table_name = 'mahnungen' "
      "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  std::vector<std::string> c = {unlock()};
  sent(c, 1, "2024-06-01");
  c.push_back(mahnung(1, 1));
  c.push_back(call("get_mahnungen_by_rechnung", {{"rechnungId", 1}}));
  c.push_back(call("get_rechnung", {{"id", 1}}));
  auto r = invoke(home, c);
  EXPECT_TRUE(rejected(r[4], "Sql", "audit refused"));
  EXPECT_TRUE(resolved(r[5], json::array()));
  EXPECT_EQ(r[6].value["status"], "versendet");
  Store(home).exec("DROP TRIGGER refuse_dunning_audit");
  r = invoke(home, {unlock(), mahnung(1, 1), call("get_audit_logs_by_table", {{"tableName", "mahnungen"}})});
  EXPECT_TRUE(resolved(r[1], 1));
  ASSERT_EQ(r[2].value.size(), 1u);
  EXPECT_EQ(r[2].value[0]["action"], "CREATE");
  EXPECT_EQ(r[2].value[0]["recordId"], 1);
}
