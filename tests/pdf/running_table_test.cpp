// Documents over several pages, typeset from the built-in templates by the real
// typesetter and read back with pdftotext -bbox: every page names the document and
// its page, a table that runs over from an earlier page shows its head again in the
// same columns, and no word leaves its column or the page.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/documents.hpp"
#include "helpers/typeset.hpp"
#include "templates/default_templates.hpp"
#include "typeset/compile.hpp"
#include "typeset/mahnung.hpp"
#include "typeset/patientenakte.hpp"
#include "typeset/rechnung.hpp"

namespace velmoran::typeset {
namespace {

namespace t = velmoran::typeset::test;

constexpr double kMargin = 56.69;  // 2cm in points
constexpr double kTolerance = 0.5;

struct Word {
  double x0, y0, x1, y1;
  std::string text;
};

struct Page {
  double width, height;
  std::vector<Word> words;
};

std::string unescape(std::string s) {
  for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::strlen(from), to);
  }
  return s;
}

std::vector<Page> pages_of(const std::vector<std::uint8_t>& pdf) {
  const auto dir = t::make_temp_dir("running-table");
  t::write_bytes(dir / "a.pdf", pdf);
  const std::string html = t::run_tool("/usr/bin/pdftotext", {"-bbox", (dir / "a.pdf").string(), "-"});
  std::filesystem::remove_all(dir);
  static const std::regex page_re(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
  static const std::regex word_re(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<Page> pages;
  std::smatch m;
  std::istringstream in(html);
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, page_re))
      pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
    else if (std::regex_search(line, m, word_re) && !pages.empty())
      pages.back().words.push_back(
          {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), unescape(m[5])});
  }
  return pages;
}

// The words of one line in the bottom margin, joined by blanks.
std::string foot_of(const Page& p) {
  std::string out;
  for (const auto& w : p.words)
    if (w.y0 > p.height - kMargin) out += (out.empty() ? "" : " ") + w.text;
  return out;
}

// The head cells standing right above the body's top (in the page head), in the
// order of `head`.
std::vector<Word> head_at_top(const Page& p, const std::vector<std::string>& head) {
  std::vector<Word> top;
  for (const auto& w : p.words)
    if (w.y0 > kMargin - 20 && w.y1 <= kMargin) top.push_back(w);
  std::vector<Word> found;
  for (const auto& h : head)
    for (const auto& w : top)
      if (w.text == h) found.push_back(w);
  return found;
}

std::vector<Word> find_all(const Page& p, const std::string& text) {
  std::vector<Word> out;
  for (const auto& w : p.words)
    if (w.text == text) out.push_back(w);
  return out;
}

// No word leaves the page's text area and no two words on one line overprint.
void expect_nothing_outside(const std::vector<Page>& pages) {
  for (std::size_t n = 0; n < pages.size(); ++n) {
    const Page& p = pages[n];
    for (const auto& w : p.words) {
      EXPECT_GE(w.x0, kMargin - kTolerance) << "page " << n + 1 << ": " << w.text;
      EXPECT_LE(w.x1, p.width - kMargin + kTolerance) << "page " << n + 1 << ": " << w.text;
    }
    for (std::size_t i = 0; i < p.words.size(); ++i)
      for (std::size_t j = i + 1; j < p.words.size(); ++j) {
        const Word &a = p.words[i], &b = p.words[j];
        if (std::abs(a.y0 - b.y0) > 2.0) continue;
        const double overlap = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
        EXPECT_LE(overlap, kTolerance) << "page " << n + 1 << ": '" << a.text << "' over '" << b.text << "'";
      }
  }
}

// Every page's foot reads "<title> – Seite n von m".
void expect_numbered(const std::vector<Page>& pages, const std::string& title) {
  for (std::size_t n = 0; n < pages.size(); ++n)
    EXPECT_EQ(foot_of(pages[n]), fmt::format("{} – Seite {} von {}", title, n + 1, pages.size())) << "page " << n + 1;
}

// The head of page `first` stands again at the top of every page in
// [from, to], in the same columns.
void expect_head_repeated(const std::vector<Page>& pages, const std::vector<std::string>& head, std::size_t first,
                          std::size_t from, std::size_t to) {
  // On the first page: the head's first cell, and the others on its line.
  std::vector<Word> original;
  for (const auto& h : head) {
    const auto all = find_all(pages[first], h);
    const auto on_line = std::find_if(all.begin(), all.end(), [&](const Word& w) {
      return original.empty() || std::abs(w.y0 - original.front().y0) < 1.0;
    });
    ASSERT_NE(on_line, all.end()) << h;
    original.push_back(*on_line);
  }
  for (std::size_t n = from; n <= to; ++n) {
    const auto repeated = head_at_top(pages[n], head);
    ASSERT_EQ(repeated.size(), head.size()) << "page " << n + 1;
    for (std::size_t i = 0; i < head.size(); ++i) {
      EXPECT_NEAR(repeated[i].x0, original[i].x0, kTolerance) << "page " << n + 1 << ": " << head[i];
      EXPECT_NEAR(repeated[i].x1, original[i].x1, kTolerance) << "page " << n + 1 << ": " << head[i];
    }
  }
}

// The pieces of the long word (all its characters are 'x'; pdftotext cuts it at
// every break opportunity) stay between `left` and `right`, and together they
// hold all its characters.
void expect_long_word_inside(const std::vector<Page>& pages, double left, double right, std::size_t length) {
  std::size_t seen = 0;
  for (const auto& p : pages)
    for (const auto& w : p.words)
      if (!w.text.empty() && w.text.find_first_not_of('x') == std::string::npos) {
        seen += w.text.size();
        EXPECT_GE(w.x0, left - kTolerance);
        EXPECT_LE(w.x1, right + kTolerance) << w.text.size() << " characters";
      }
  EXPECT_EQ(seen, length);
}

const std::vector<std::string> kInvoiceHead = {"Datum", "Ziffer", "Leistung", "Faktor", "Einzeln", "Betrag"};
const std::string kLongWord(300, 'x');

RechnungRenderData invoice(bool storno = false) {
  RechnungRenderData d;
  d.template_content = templates::default_template_content("Rechnung").value();
  d.rechnung.id = 1;
  d.rechnung.rechnungsnummer = "2026-0001";
  d.rechnung.rechnungsdatum = "2026-11-30";
  d.rechnung.status = "versendet";
  if (storno) d.rechnung.storniert_rechnung_id = 9;
  d.patient.name = "Anna Beispiel";
  d.patient.strasse = "Hauptstr. 5";
  d.patient.plz = "10115";
  d.patient.ort = "Berlin";
  d.praxis = velmoran::test::praxis_minimal();
  for (int i = 1; i <= 40; ++i) {
    RenderPosition p;
    p.id = i;
    p.rechnung_id = 1;
    p.sitzung_id = i;
    p.beschreibung =
        i == 7 ? kLongWord : fmt::format("870 - Verhaltenstherapie Einzelbehandlung ({:02}.03.2026)", i % 28 + 1);
    p.einzelbetrag = 43.72;
    p.steigerungsfaktor = 2.3;
    p.betrag = 100.55;
    p.datum = fmt::format("2026-{:02}-{:02}", 1 + (i - 1) / 4, 1 + i % 28);
    p.goa_code = "870";
    if (i % 10 == 0) p.begruendung_text = "Besondere Schwierigkeit";
    d.positionen.push_back(p);
  }
  return d;
}

TEST(RunningTable, InvoiceOverSeveralPages) {
  auto pdf = render_rechnung_pdf(invoice());
  ASSERT_TRUE(pdf) << pdf.error().to_string();
  const auto pages = pages_of(*pdf);
  ASSERT_GE(pages.size(), 3u);
  expect_numbered(pages, "Rechnung 2026-0001");
  expect_nothing_outside(pages);

  // The total row stands on the last page that has table rows; the head is repeated
  // on every page from the second up to that one.
  std::size_t last = 0;
  for (std::size_t n = 0; n < pages.size(); ++n)
    if (!find_all(pages[n], "Gesamt").empty()) last = n;
  ASSERT_GE(last, 1u);
  expect_head_repeated(pages, kInvoiceHead, 0, 1, last);
  for (std::size_t n = last + 1; n < pages.size(); ++n)
    EXPECT_TRUE(head_at_top(pages[n], kInvoiceHead).empty()) << "page " << n + 1 << " has no table rows";

  const double leistung = find_all(pages[0], "Leistung").front().x0;
  const double faktor = find_all(pages[0], "Faktor").front().x0 - 5.0;  // the widest cell of its column
  expect_long_word_inside(pages, leistung, faktor, kLongWord.size());

  std::size_t rows = 0;
  for (const auto& p : pages) rows += find_all(p, "2.30").size();
  EXPECT_EQ(rows, 40u);
}

TEST(RunningTable, CancellationInvoiceAndPreviewPages) {
  auto d = invoice(true);
  d.positionen.resize(30);
  for (auto& p : d.positionen) p.betrag = -p.betrag;
  auto pdf = render_rechnung_pdf(d);
  ASSERT_TRUE(pdf) << pdf.error().to_string();
  const auto pages = pages_of(*pdf);
  ASSERT_GE(pages.size(), 2u);
  expect_numbered(pages, "Stornorechnung 2026-0001");
  expect_nothing_outside(pages);

  auto svg = render_rechnung_svg(d);
  ASSERT_TRUE(svg) << svg.error().to_string();
  EXPECT_EQ(svg->size(), pages.size());
}

TEST(RunningTable, OnePageInvoiceIsPageOneOfOne) {
  auto d = invoice();
  d.positionen.resize(3);
  auto pdf = render_rechnung_pdf(d);
  ASSERT_TRUE(pdf) << pdf.error().to_string();
  const auto pages = pages_of(*pdf);
  ASSERT_EQ(pages.size(), 1u);
  expect_numbered(pages, "Rechnung 2026-0001");
  EXPECT_EQ(find_all(pages[0], "Leistung").size(), 1u);
}

TEST(RunningTable, DunningLettersOverSeveralPages) {
  const auto source = invoice();
  for (int stufe : {1, 2, 3}) {
    MahnungRenderData d;
    d.template_content = templates::default_template_content(fmt::format("Mahnung{}", stufe)).value();
    d.mahnung.id = stufe;
    d.mahnung.rechnung_id = 1;
    d.mahnung.mahnstufe = stufe;
    d.mahnung.mahndatum = "2026-12-20";
    d.mahnung.faellig_bis = "2027-01-03";
    d.mahnung.mahngebuehr = 5.0 * (stufe - 1);
    d.rechnung = source.rechnung;
    d.patient = source.patient;
    d.praxis = source.praxis;
    for (const auto& p : source.positionen) {
      records::RechnungsPosition pos;
      pos.id = p.id;
      pos.rechnung_id = 1;
      pos.beschreibung = p.beschreibung;
      pos.betrag = p.betrag;
      d.positionen.push_back(pos);
    }
    auto pdf = render_mahnung_pdf(d);
    ASSERT_TRUE(pdf) << pdf.error().to_string();
    const auto pages = pages_of(*pdf);
    ASSERT_GE(pages.size(), 2u) << stufe;
    const std::string letter = stufe == 1 ? "Zahlungserinnerung" : fmt::format("{}. Mahnung", stufe);
    expect_numbered(pages, letter + " zu Rechnung 2026-0001");
    expect_nothing_outside(pages);
    std::size_t last = 0;
    for (std::size_t n = 0; n < pages.size(); ++n)
      if (!find_all(pages[n], "Rechnungsbetrag").empty()) last = n;
    expect_head_repeated(pages, {"Beschreibung", "Betrag"}, 0, 1, last);
    double amounts = pages[0].width;  // the amount column starts left of its widest amount
    for (const auto& p : pages)
      for (const auto& w : find_all(p, "100.55")) amounts = std::min(amounts, w.x0);
    const double beschreibung = find_all(pages[0], "Beschreibung").front().x0;
    expect_long_word_inside(pages, beschreibung, amounts - 5.0, kLongWord.size());
  }
}

TEST(RunningTable, PatientRecordOverSeveralPages) {
  PatientenakteData d;
  d.template_content = templates::default_template_content("Patientenakte").value();
  d.patient.name = "Anna Beispiel";
  d.patient.geburtsdatum = "1980-04-01";
  d.patient.strasse = "Weg 1";
  d.patient.plz = "10115";
  d.patient.ort = "Berlin";
  PatientenakteTherapie therapie;
  therapie.start_datum = "2025-01-10";
  therapie.status = "laufend";
  for (int i = 1; i <= 60; ++i)
    therapie.sitzungen.push_back({fmt::format("2025-{:02}-{:02}", 1 + (i - 1) / 6, 1 + i % 28), "10:00", "870",
                                  i == 5 ? kLongWord : "Gespräch über den Verlauf der Woche und die Übungen"});
  d.therapien = {therapie};
  for (int i = 1; i <= 30; ++i) d.rechnungen.push_back({fmt::format("2025-{:04}", i), "2025-06-01", "bezahlt", 100.55});
  auto pdf = compile_pdf(fill_patientenakte_template(d, "16.12.2026 09:15"));
  ASSERT_TRUE(pdf) << pdf.error().to_string();
  const auto pages = pages_of(*pdf);
  ASSERT_GE(pages.size(), 3u);
  expect_numbered(pages, "Patientenakte Anna Beispiel");
  expect_nothing_outside(pages);

  // Sessions and invoices each run over at least one page break; each page a table
  // continues on shows its head again.
  const auto pages_with = [&](const std::string& word) {
    std::pair<std::size_t, std::size_t> range{pages.size(), 0};
    for (std::size_t n = 0; n < pages.size(); ++n)
      if (!find_all(pages[n], word).empty()) range = {std::min(range.first, n), n};
    return range;
  };
  const auto [first, last] = pages_with("10:00");
  ASSERT_LT(first, last);
  expect_head_repeated(pages, {"Datum", "Uhrzeit", "GOÄ", "Dokumentation"}, first, first + 1, last);
  const auto [invoices_first, invoices_last] = pages_with("bezahlt");
  ASSERT_LT(invoices_first, invoices_last);
  expect_head_repeated(pages, {"Nummer", "Datum", "Status", "Betrag"}, invoices_first, invoices_first + 1,
                       invoices_last);
  std::size_t invoices = 0;
  for (const auto& p : pages) invoices += find_all(p, "bezahlt").size();
  EXPECT_EQ(invoices, 30u);
  const double doku = find_all(pages[first], "Dokumentation").front().x0;
  expect_long_word_inside(pages, doku, pages[0].width - kMargin, kLongWord.size());
}

}  // namespace
}  // namespace velmoran::typeset
