// The dunning-letter commands through the harness: a real encrypted database, the
// real typesetter, files in the home's Documents folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/documents.hpp"
#include "helpers/typeset.hpp"
#include "helpers/store.hpp"
#include "helpers/practice.hpp"

namespace velmoran::test {
namespace {

namespace fs = std::filesystem;
namespace t = velmoran::typeset::test;
using practice::rejected;

// Drives the dunning-letter commands from seeded rows to finished PDFs and checks the replies, the
// folder, the text read back out of the PDFs and the log. Invoices, positions and letters are
// written straight into the database, then a single unlocked run saves the practice data and logo
// before rendering, so the letters can use both. The replies are matched to the calls by index, so
// adding or moving a call shifts the checks after it. The patient name and invoice number carry
// markup and path characters to show that they print literally yet cannot shape a file path.
constexpr const char* kMahnungPatient = "Jörg #Test [x] $a$ *fett*";
constexpr const char* kNumber = "2024/../0001:x\\y";

// Invoice 1 (hostile number, two positions) with letters of levels 3, 1 and 2 (ids
// 1, 2, 3); invoice 2 without positions and its first letter (id 4).
void seed_letters(const TempHome& home) {
  // Creates the patient that both invoices refer to as patient_id 1, so it has to come before the
  // inserts.
  practice::seed_practice(home, {kMahnungPatient});
  Store s(home);
  s.exec(std::string("INSERT INTO rechnungen (id, patient_id, rechnungsnummer, rechnungsdatum, status) VALUES "
                     "(1, 1, '") +
         kNumber +
         "', '2024-01-15', 'versendet'), "
         "(2, 1, '2024-0002', '2024-02-01', 'versendet')");
  // Position 2 is inserted before position 1, so that the order in the PDF can be told apart from
  // the order of insertion.
  s.exec(
      "INSERT INTO rechnungs_positionen (id, rechnung_id, beschreibung, betrag) VALUES "
      "(2, 1, 'Zweite <b> @ref', 43.72), (1, 1, 'Erste // kein Kommentar', 100.55)");
  // Ids do not follow levels: letter 1 is the third reminder, and the fees it collects come from
  // letters 2 and 3 of the same invoice.
  s.exec(
      "INSERT INTO mahnungen (id, rechnung_id, mahnstufe, mahndatum, faellig_bis, mahngebuehr) VALUES "
      "(1, 1, 3, '2024-03-29', '2024-04-12', 10.0), (2, 1, 1, '2024-03-01', '2024-03-15', 0.0), "
      "(3, 1, 2, '2024-03-15', '2024-03-29', 5.0), (4, 2, 1, '2024-03-02', '2024-03-16', 0.0)");
}

TEST(MahnungCommands, RenderAndExport) {
  TempHome home;
  seed_letters(home);
  auto praxis_data = praxis();
  praxis_data["email"] = "info@praxis.de";
  // Letter 1 is exported twice in a row to show that a repeat reuses its file. The unknown id 999
  // comes last, for both commands.
  const auto r = run_unlocked(
      home, {call("save_praxis_stammdaten", {{"stammdaten", praxis_data}}),
             call("upload_logo", {{"imageData", png_bytes()}, {"filename", "l.png"}, {"mimeType", "image/png"}}),
             call("generate_mahnung_svg", {{"mahnungId", 1}}), call("export_mahnung_pdf", {{"mahnungId", 1}}),
             call("export_mahnung_pdf", {{"mahnungId", 1}}), call("export_mahnung_pdf", {{"mahnungId", 2}}),
             call("export_mahnung_pdf", {{"mahnungId", 4}}), call("generate_mahnung_svg", {{"mahnungId", 999}}),
             call("export_mahnung_pdf", {{"mahnungId", 999}})});
  ASSERT_EQ(r.size(), 9u);
  ASSERT_TRUE(r[0].ok && r[1].ok) << r[0].text << r[1].text;
  ASSERT_TRUE(r[2].ok) << r[2].text;
  ASSERT_TRUE(r[2].value.is_array() && !r[2].value.empty());
  EXPECT_NE(r[2].value[0].get<std::string>().find("<svg"), std::string::npos);

  const fs::path dir = home.path() / "Documents" / "Velmoran" / "Mahnungen";
  for (int i : {3, 4, 5, 6}) ASSERT_TRUE(r[i].ok) << r[i].text;
  // Slashes, dots, the colon and the backslash each become one underscore, so "/../" turns into
  // four. The hyphen in 2024-0002 below is kept.
  EXPECT_EQ(r[3].value, (dir / "Mahnung3_2024____0001_x_y.pdf").string());
  EXPECT_EQ(r[4].value, r[3].value);
  EXPECT_EQ(r[5].value, (dir / "Mahnung1_2024____0001_x_y.pdf").string());
  EXPECT_EQ(r[6].value, (dir / "Mahnung1_2024-0002.pdf").string());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Four successful exports leave three files: the repeat replaced its own, and no working files
  // stay in the folder.
  EXPECT_EQ(names, (std::vector<std::string>{"Mahnung1_2024-0002.pdf", "Mahnung1_2024____0001_x_y.pdf",
                                             "Mahnung3_2024____0001_x_y.pdf"}));

  const std::string third = t::pdf_layout_text(dir / "Mahnung3_2024____0001_x_y.pdf");
  // The positions give 100.55 + 43.72 = 144.27; the fees of levels 2 and 3 add 5.00 + 10.00, which
  // makes 159.27.
  for (const char* want :
       {kMahnungPatient, kNumber, "Erste // kein Kommentar", "Zweite <b> @ref", "100.55 EUR", "43.72 EUR", "144.27 EUR",
        "Mahngebühr 2. Mahnung: 5.00 EUR", "Mahngebühr 3. Mahnung: 10.00 EUR", "159.27 EUR", "12. April 2024",
        "15. Januar 2024", "info@praxis.de", "DE02 1203 0000"})
    EXPECT_NE(third.find(want), std::string::npos) << want << "\n" << third;
  // The first letter was free, so it gets no fee line.
  EXPECT_EQ(third.find("Mahngebühr 1."), std::string::npos);
  EXPECT_LT(third.find("Erste"), third.find("Zweite"));  // by position id
  // Text extraction cannot show the logo, so the image list of the PDF has to.
  EXPECT_NE(t::run_tool("/usr/bin/pdfimages", {"-list", r[3].value.get<std::string>()}).find(" image "),
            std::string::npos);

  const std::string empty = t::pdf_layout_text(dir / "Mahnung1_2024-0002.pdf");
  // An invoice without positions still exports, with a total of zero.
  EXPECT_NE(empty.find("0.00 EUR"), std::string::npos) << empty;
  EXPECT_EQ(empty.find("Mahngebühr"), std::string::npos);

  EXPECT_TRUE(rejected(r[7], "Internal", "Mahnung nicht gefunden: Query returned no rows"));
  EXPECT_TRUE(rejected(r[8], "Internal", "Mahnung nicht gefunden: Query returned no rows"));

  const std::string log = log_text(home);
  EXPECT_NE(log.find("SVG generated for mahnung id=1, stufe=3 in "), std::string::npos) << log;
  EXPECT_NE(log.find("PDF generated for mahnung id=4, stufe=1 in "), std::string::npos);
  // The log identifies letters by id and level; the patient's name must stay out of it.
  EXPECT_EQ(log.find("Jörg"), std::string::npos);
}

}  // namespace
}  // namespace velmoran::test
