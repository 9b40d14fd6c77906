// Amounts in whole cents: positions are rounded once when written, and every
// total (the commands, the invoice, the cancellation invoice, the dunning
// letters, the overdue list) is the sum of those cents. Through the harness with
// the real typesetter; the PDFs are read back with pdftotext.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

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
// A line of `betrag` at the simple rate, as sent (the command rounds it to cents).
std::string position(std::int64_t rechnung_id, double betrag, const std::string& text = "Sitzung") {
  return call("create_rechnungs_position", {{"position",
                                             {{"rechnungId", rechnung_id},
                                              {"beschreibung", text},
                                              {"einzelbetrag", betrag},
                                              {"steigerungsfaktor", 1.0},
                                              {"betrag", betrag}}}});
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
std::int64_t sum(const std::vector<std::int64_t>& v) { return std::accumulate(v.begin(), v.end(), std::int64_t{0}); }
double euros(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

struct AwkwardRechnung {
  const char* name;
  std::vector<double> sent;
  std::vector<std::int64_t> cents;  // each line as it must print
};

}  // namespace

TEST(Cents, EveryPrintedInvoiceTotalIsTheSumOfItsPrintedLines) {
  const auto now = fixed_now("2026-06-15T10:00:00");
  const std::vector<AwkwardRechnung> table = {
      {"two lines of 10.004", {10.004, 10.004}, {1000, 1000}},
      {"three lines of 100.55", {100.55, 100.55, 100.55}, {10055, 10055, 10055}},
      {"half cents round away from zero", {1.005, 2.675, 0.125, 0.015, 10.015}, {101, 268, 13, 2, 1002}},
      {"sixteen lines whose float sum rounds up", std::vector<double>(16, 27.5836),
       std::vector<std::int64_t>(16, 2758)},
  };
  TempHome home;
  seed_practice(home, {"Anna Beispiel"});
  std::vector<std::string> calls = {unlock(), call("save_praxis_stammdaten", {{"stammdaten", praxis()}})};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto id = static_cast<std::int64_t>(i + 1);
    calls.push_back(draft("2026-06-15"));
    for (double b : table[i].sent) calls.push_back(position(id, b));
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
    at += 1 + inv.sent.size() + 1;
    const std::int64_t total = sum(inv.cents);
    EXPECT_EQ(r[at].value.get<double>(), euros(total)) << inv.name;
    const auto& stored = r[at + 1].value;
    ASSERT_EQ(stored.size(), inv.cents.size()) << inv.name;
    for (std::size_t k = 0; k < inv.cents.size(); ++k)
      EXPECT_EQ(stored[k]["betrag"].get<double>(), euros(inv.cents[k])) << inv.name << " line " << k;

    const std::string text = pdf_text(r[at + 2].value.get<std::string>());
    // Each line prints its single fee (at the simple rate the same) and its amount.
    auto printed = printed_cents(text, "€");
    ASSERT_EQ(printed.size(), 2 * inv.cents.size() + 1) << inv.name << "\n" << text;
    EXPECT_EQ(printed.back(), total) << inv.name << ": the printed total";
    printed.pop_back();
    std::vector<std::int64_t> twice;
    for (auto c : inv.cents) twice.insert(twice.end(), {c, c});
    EXPECT_EQ(printed, twice) << inv.name << ": the printed lines";
    at += 3;
  }
}

// One sixteen-line invoice, dunned three times and then cancelled.
TEST(Cents, DunningLettersAndTheCancellationInvoiceAddUp) {
  TempHome home;
  seed_practice(home, {"Anna Beispiel"});
  {
    const auto now = fixed_now("2026-06-15T10:00:00");
    std::vector<std::string> calls = {unlock(), call("save_praxis_stammdaten", {{"stammdaten", praxis()}}),
                                      draft("2026-06-15")};
    for (int i = 0; i < 16; ++i) calls.push_back(position(1, 27.5836));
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
  const std::vector<std::int64_t> lines(16, 2758);
  const std::int64_t open = 16 * 2758;  // 441.28, where the unrounded sum gives 441.34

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
  for (int i = 0; i < 16; ++i) storno_lines.insert(storno_lines.end(), {2758, -2758});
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
  seed_practice(home, {"Anna Beispiel"});
  {
    const auto now = fixed_now("2026-06-15T10:00:00");
    for (const auto& x :
         invoke(home, {unlock(), draft("2026-06-15"), position(1, 100.0), call("send_rechnung", {{"id", 1}})}))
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
