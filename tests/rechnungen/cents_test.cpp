// Amounts in whole cents: positions are rounded once when written, and every
// total (the commands, the invoice, the cancellation invoice, the dunning
// letters, the overdue list) is the sum of those cents. Through the harness with
// the real typesetter; the PDFs are read back with pdftotext.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "rechnungen/rechnungen_pdf_support.hpp"
#include "helpers/documents.hpp"
#include "helpers/practice.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace cents_test {

using nlohmann::json;
using velmoran::test::call;
using velmoran::test::invoke;
using velmoran::test::TempHome;
using namespace velmoran::test::rechnungen;
using namespace velmoran::test::practice;
namespace fs = std::filesystem;

namespace {

json praxis() {
  json p = velmoran::test::praxis();
  p["bankName"] = "Seebank";
  return p;
}

std::string draft(const std::string& datum) {
  return call("create_rechnung", {{"rechnung", {{"patientId", 1}, {"rechnungsdatum", datum}}}});
}
// A session's line: its code's fee (points × 5.82873 ct, rounded once) at a factor.
struct Line {
  const char* code;
  double faktor;
  std::int64_t einzel, betrag;  // cents
};
constexpr Line k870{"870", 1.0, 4372, 4372};         // 4371.55 ct, rounded up
constexpr Line k870At2_3{"870", 2.3, 4372, 10055};   // 10054.56 ct
constexpr Line k804{"804", 1.0, 874, 874};           // 874.31 ct, rounded down
constexpr Line k807At1_8{"807", 1.8, 2331, 4197};    // 4196.69 ct
constexpr Line k801aAt2_3{"801a", 2.3, 1457, 3352};  // 3351.52 ct
std::string position(std::int64_t rechnung_id, std::int64_t sitzung, const Line& l) {
  return call("create_rechnungs_position", {{"position",
                                             {{"rechnungId", rechnung_id},
                                              {"sitzungId", sitzung},
                                              {"beschreibung", std::string("GOÄ ") + l.code},
                                              {"einzelbetrag", static_cast<double>(l.einzel) / 100.0},
                                              {"steigerungsfaktor", l.faktor},
                                              {"betrag", static_cast<double>(l.betrag) / 100.0}}}});
}
// Patient 1 with a session in May 2026 for each line, one a day, in order.
void seed_sessions(const TempHome& home, const std::vector<Line>& lines) {
  std::vector<SeedSitzung> sitzungen;
  for (std::size_t i = 0; i < lines.size(); ++i)
    sitzungen.push_back({1, fmt::format("2026-05-{:02}", i + 1), "10:00", lines[i].code});
  seed_practice(home, {"Anna Beispiel"}, sitzungen);
}
std::string letter(int level, const std::string& datum, const std::string& faellig, double fee) {
  return call("create_mahnung", {{"mahnung",
                                  {{"rechnungId", 1},
                                   {"mahnstufe", level},
                                   {"mahndatum", datum},
                                   {"faelligBis", faellig},
                                   {"mahngebuehr", fee}}}});
}
// The days the three letters of invoice 1 (issued 15 June 2026, due 29 June) are
// written on, each after the one before was due, and their due dates.
constexpr const char* kLetterDays[][2] = {
    {"2026-06-30", "2026-07-14"}, {"2026-07-15", "2026-07-29"}, {"2026-07-30", "2026-08-13"}};

// Each letter written on its day, in a run of its own, and exported: the PDFs' texts.
std::vector<std::string> dun_three_times(const TempHome& home, const std::vector<double>& fees) {
  std::vector<std::string> texts;
  for (int level = 1; level <= 3; ++level) {
    const auto& [datum, faellig] = kLetterDays[level - 1];
    const auto now = fixed_now((std::string(datum) + "T10:00:00").c_str());
    const auto r = invoke(home, {unlock(), letter(level, datum, faellig, fees[level - 1]),
                                 call("export_mahnung_pdf", {{"mahnungId", level}})});
    for (const auto& x : r) EXPECT_TRUE(x.ok) << x.text;
    texts.push_back(r.size() == 3 && r[2].ok ? r[2].value.get<std::string>() : std::string());
  }
  return texts;
}
double euros(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

struct AwkwardRechnung {
  const char* name;
  std::vector<Line> lines;
};

}  // namespace

TEST(Cents, EveryPrintedInvoiceTotalIsTheSumOfItsPrintedLines) {
  const auto now = fixed_now("2026-06-15T10:00:00");
  const std::vector<AwkwardRechnung> table = {
      {"three lines of 870 at 2.3", {k870At2_3, k870At2_3, k870At2_3}},
      {"fees rounded up and down", {k804, k870, k807At1_8, k801aAt2_3}},
      {"sixteen lines whose unrounded sum is less", std::vector<Line>(16, k870)},
  };
  TempHome home;
  std::vector<Line> all;
  for (const auto& inv : table) all.insert(all.end(), inv.lines.begin(), inv.lines.end());
  seed_sessions(home, all);
  std::vector<std::string> calls = {unlock(), call("save_praxis_stammdaten", {{"stammdaten", praxis()}})};
  std::int64_t sitzung = 1;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto id = static_cast<std::int64_t>(i + 1);
    calls.push_back(draft("2026-06-15"));
    for (const auto& l : table[i].lines) calls.push_back(position(id, sitzung++, l));
    calls.push_back(call("send_rechnung", {{"id", id}}));
    calls.push_back(call("calculate_rechnung_total", {{"rechnungId", id}}));
    calls.push_back(call("get_rechnungs_positionen", {{"rechnungId", id}}));
    calls.push_back(
        call("export_rechnung_pdf", {{"rechnungId", id}, {"rechnungsnummer", fmt::format("2026-{:04}", id)}}));
  }
  const auto r = invoke(home, calls);
  ASSERT_EQ(r.size(), calls.size());
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;

  std::size_t at = 2;
  for (const auto& inv : table) {
    at += 1 + inv.lines.size() + 1;
    std::int64_t total = 0;
    for (const auto& l : inv.lines) total += l.betrag;
    EXPECT_EQ(r[at].value.get<double>(), euros(total)) << inv.name;
    const auto& stored = r[at + 1].value;
    ASSERT_EQ(stored.size(), inv.lines.size()) << inv.name;
    for (std::size_t k = 0; k < inv.lines.size(); ++k)
      EXPECT_EQ(stored[k]["betrag"].get<double>(), euros(inv.lines[k].betrag)) << inv.name << " line " << k;

    const std::string text = pdf_text(r[at + 2].value.get<std::string>());
    // Each line prints its single fee and its amount.
    auto printed = printed_cents(text, "€");
    ASSERT_EQ(printed.size(), 2 * inv.lines.size() + 1) << inv.name << "\n" << text;
    EXPECT_EQ(printed.back(), total) << inv.name << ": the printed total";
    printed.pop_back();
    std::vector<std::int64_t> pairs;
    for (const auto& l : inv.lines) pairs.insert(pairs.end(), {l.einzel, l.betrag});
    EXPECT_EQ(printed, pairs) << inv.name << ": the printed lines";
    at += 3;
  }
}

// One sixteen-line invoice, dunned three times and then cancelled.
TEST(Cents, DunningLettersAndTheCancellationInvoiceAddUp) {
  TempHome home;
  seed_sessions(home, std::vector<Line>(16, k870));
  {
    const auto now = fixed_now("2026-06-15T10:00:00");
    std::vector<std::string> calls = {unlock(), call("save_praxis_stammdaten", {{"stammdaten", praxis()}}),
                                      draft("2026-06-15")};
    for (int i = 0; i < 16; ++i) calls.push_back(position(1, i + 1, k870));
    calls.push_back(call("send_rechnung", {{"id", 1}}));
    for (const auto& x : invoke(home, calls)) ASSERT_TRUE(x.ok) << x.text;
  }
  const auto exported = dun_three_times(home, {0.0, 5.005, 10.0});  // 5.005 is kept as 5.01
  const auto now = fixed_now("2026-07-30T11:00:00");
  const std::vector<std::string> calls = {
      unlock(),
      call("get_mahnungen_by_rechnung", {{"rechnungId", 1}}),
      call("change_rechnung_status", {{"id", 1}, {"newStatus", "storniert"}}),
      call("calculate_rechnung_total", {{"rechnungId", 2}}),
      call("get_rechnung", {{"id", 1}}),
      call("export_rechnung_pdf", {{"rechnungId", 2}, {"rechnungsnummer", "2026-0002"}}),
      call("export_rechnung_pdf", {{"rechnungId", 1}, {"rechnungsnummer", "2026-0001"}})};
  const auto r = invoke(home, calls);
  ASSERT_EQ(r.size(), calls.size());
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  const std::vector<std::int64_t> lines(16, 4372);
  const std::int64_t open = 16 * 4372;  // 699.52, where the unrounded sum gives 699.45

  // Letter 1: the lines, the invoice amount and the open amount.
  // Letters 2 and 3: the lines, the invoice amount, the fees and their total.
  const std::vector<std::vector<std::int64_t>> tails = {
      {open, open}, {open, 501, open + 501}, {open, 501, 1000, open + 1501}};
  for (int level = 0; level < 3; ++level) {
    const std::string text = pdf_text(exported[level]);
    auto expected = lines;
    expected.insert(expected.end(), tails[level].begin(), tails[level].end());
    EXPECT_EQ(printed_cents(text, " EUR"), expected) << "level " << level + 1 << "\n" << text;
  }
  const auto& by_rechnung = r[1].value;
  ASSERT_EQ(by_rechnung.size(), 3u);
  EXPECT_EQ(by_rechnung[0]["rechnungsBetrag"].get<double>(), euros(open));
  EXPECT_EQ(by_rechnung[1]["mahngebuehr"].get<double>(), 5.01);

  const auto storno_id = r[2].value.get<std::int64_t>();
  EXPECT_EQ(storno_id, 2);
  EXPECT_EQ(r[3].value.get<double>(), euros(-open));
  const std::string nummer = r[4].value["rechnungsnummer"];

  const std::string storno = pdf_text(r[5].value.get<std::string>());
  auto printed = printed_cents(storno, "€");
  ASSERT_EQ(printed.size(), 33u) << storno;
  EXPECT_EQ(printed.back(), -open);
  printed.pop_back();
  std::vector<std::int64_t> storno_lines;
  for (int i = 0; i < 16; ++i) storno_lines.insert(storno_lines.end(), {4372, -4372});
  EXPECT_EQ(printed, storno_lines);
  EXPECT_NE(storno.find("Stornorechnung"), std::string::npos) << storno;
  EXPECT_NE(storno.find("Storno zu Rechnung " + nummer + " vom 15.06.2026"), std::string::npos) << storno;
  for (const char* absent : {"Bankverbindung", "IBAN", "Seebank"})
    EXPECT_EQ(storno.find(absent), std::string::npos) << absent << "\n" << storno;

  // The cancelled invoice itself still prints as an ordinary invoice.
  const std::string original = pdf_text(r[6].value.get<std::string>());
  EXPECT_EQ(original.find("Storno"), std::string::npos) << original;
  EXPECT_NE(original.find("Bankverbindung"), std::string::npos) << original;
}

// The titles "2. Mahnung" and "3. und letzte Mahnung" are text, not list items:
// a list marker would stand a list indent (10pt at this size) before its text.
TEST(Cents, DunningTitlesAreNoListItems) {
  TempHome home;
  seed_sessions(home, {k870At2_3});
  {
    const auto now = fixed_now("2026-06-15T10:00:00");
    for (const auto& x :
         invoke(home, {unlock(), draft("2026-06-15"), position(1, 1, k870At2_3), call("send_rechnung", {{"id", 1}})}))
      ASSERT_TRUE(x.ok) << x.text;
  }
  const auto exported = dun_three_times(home, {0.0, 0.0, 0.0});
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)"[^>]*>([^<]*)</word>)re");
  for (int level : {2, 3}) {
    const std::string boxes = pdf_text(exported[level - 1], "-bbox");
    std::vector<std::tuple<double, double, std::string>> words;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it)
      words.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]);
    const std::string marker = std::to_string(level) + ".";
    const std::string next = level == 2 ? "Mahnung" : "und";
    bool found = false;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (std::get<2>(words[i]) != marker || std::get<2>(words[i + 1]) != next) continue;
      found = true;
      const double gap = std::get<0>(words[i + 1]) - std::get<1>(words[i]);
      EXPECT_LT(gap, 8.0) << "level " << level << ": a list marker's gap before the title";
    }
    EXPECT_TRUE(found) << "level " << level << "\n" << boxes;
  }
}

}  // namespace cents_test
