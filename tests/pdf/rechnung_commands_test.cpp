// The invoice and template preview commands through the harness: a real encrypted
// database, the real typesetter, files in the home's Documents folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helpers/typeset.hpp"
#include "helpers/store.hpp"
#include "helpers/practice.hpp"
#include "helpers/documents.hpp"

namespace velmoran::test {
namespace {

namespace fs = std::filesystem;
namespace t = velmoran::typeset::test;
using practice::rejected;

// Seeds a database, runs the invoice commands in one unlocked session and then checks the returned
// values, the written PDFs and the log. Seeding comes first because the calls name the invoices by
// the ids it fixes. Each result is read by the index of its call, so inserting a call shifts the
// checks after it. Files are examined after the whole session, when the repeated and the failing
// exports have run as well.
constexpr const char* kName = "Jörg #Test [x] *fett*";

// Patient 1 with sessions 1 (12 Jan) and 2 (8 Jan); invoice 1 bills both and an
// undated adjustment, invoice 2 has no positions.
void seed_invoices(const TempHome& home) {
  // The later appointment is listed first, so ordering by id and ordering by date give different
  // results. The name carries markup characters that have to print literally.
  practice::seed_practice(home, {kName}, {{1, "2024-01-12", "10:00", "870"}, {1, "2024-01-08", "09:00", "801"}});
  Store s(home);
  // The first number holds slashes, dots, a colon and a backslash. Used unchanged as a file name
  // it would point into other folders.
  s.exec(
      "INSERT INTO rechnungen (id, patient_id, rechnungsnummer, rechnungsdatum, status) VALUES "
      "(1, 1, '2024/../0001:x\\y', '2024-01-15', 'versendet'), (2, 1, '2024-0002', '2024-02-01', 'entwurf')");
  s.exec(
      "INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, betrag, einzelbetrag, "
      "steigerungsfaktor, begruendung_text) VALUES "
      "(1, 1, 'Einzeltherapie', 109.3, 43.72, 2.5, 'Komplex'), (1, 2, 'Probatorik', 100.55, 43.72, 2.3, NULL), "
      "(1, NULL, 'Ausgleich', -10.0, NULL, NULL, NULL)");
}

// A directory iterator returns entries in no specified order, so the names are sorted to make the
// comparison stable.
std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RechnungCommands, RenderAndExport) {
  TempHome home;
  seed_invoices(home);
  const auto r = run_unlocked(
      home, {call("save_praxis_stammdaten", {{"stammdaten", praxis()}}),
             call("upload_logo", {{"imageData", png_bytes()}, {"filename", "l.png"}, {"mimeType", "image/png"}}),
             call("generate_rechnung_svg", {{"rechnungId", 1}}),
             call("export_rechnung_pdf", {{"rechnungId", 1}, {"rechnungsnummer", "2024/../0001:x\\y"}}),
             call("export_rechnung_pdf", {{"rechnungId", 1}, {"rechnungsnummer", "2024/../0001:x\\y"}}),
             call("export_rechnung_pdf", {{"rechnungId", 2}, {"rechnungsnummer", "2024-0002"}}),
             call("generate_rechnung_svg", {{"rechnungId", 999}}),
             call("export_rechnung_pdf", {{"rechnungId", 999}, {"rechnungsnummer", "x"}})});
  // Stops the test before the indexing below could reach past the results.
  ASSERT_EQ(r.size(), 8u);
  ASSERT_TRUE(r[0].ok && r[1].ok) << r[0].text << r[1].text;
  ASSERT_TRUE(r[2].ok) << r[2].text;
  ASSERT_TRUE(r[2].value.is_array() && !r[2].value.empty());
  EXPECT_NE(r[2].value[0].get<std::string>().find("<svg"), std::string::npos);

  const fs::path dir = home.path() / "Documents" / "Velmoran" / "Rechnungen";
  ASSERT_TRUE(r[3].ok) << r[3].text;
  // Each unsuitable character becomes one underscore, so "/../" turns into four and the name stays
  // a single path component. The hyphen in the other invoice's number is kept.
  EXPECT_EQ(r[3].value, (dir / "Rechnung_2024____0001_x_y.pdf").string());
  ASSERT_TRUE(r[4].ok) << r[4].text;
  // Exporting the same invoice again returns the same path instead of a numbered second file.
  EXPECT_EQ(r[4].value, r[3].value);
  ASSERT_TRUE(r[5].ok) << r[5].text;
  // Replaced in place, no temporary file left behind.
  EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"Rechnung_2024-0002.pdf", "Rechnung_2024____0001_x_y.pdf"}));

  const std::string one = t::pdf_layout_text(dir / "Rechnung_2024____0001_x_y.pdf");
  EXPECT_NE(one.find(kName), std::string::npos) << one;
  // Only the file name is cleaned; the printed invoice shows the number as stored.
  EXPECT_NE(one.find("2024/../0001:x\\y"), std::string::npos);
  EXPECT_NE(one.find("15. Januar 2024"), std::string::npos);
  // The total includes the negative adjustment: 109.30 + 100.55 - 10.00 = 199.85.
  EXPECT_NE(one.find("199.85€"), std::string::npos);
  EXPECT_NE(one.find("\u221210.00€"), std::string::npos);  // the typesetter sets a minus sign
  EXPECT_NE(one.find("DE02 1203 0000"), std::string::npos);
  EXPECT_NE(one.find("Begründungen"), std::string::npos);
  // Undated positions first, then by the appointment's date.
  const auto ausgleich = one.find("Ausgleich"), probatorik = one.find("Probatorik"),
             einzel = one.find("Einzeltherapie");
  // The rows were inserted in exactly the opposite order, so insertion order cannot pass here.
  EXPECT_LT(ausgleich, probatorik);
  EXPECT_LT(probatorik, einzel);
  EXPECT_NE(one.find("8. Januar 2024"), std::string::npos);
  EXPECT_NE(
      t::run_tool("/usr/bin/pdfimages", {"-list", (dir / "Rechnung_2024____0001_x_y.pdf").string()}).find(" image "),
      std::string::npos);
  EXPECT_NE(t::run_tool("/usr/bin/pdffonts", {(dir / "Rechnung_2024____0001_x_y.pdf").string()}).find("LiberationSans"),
            std::string::npos);

  const std::string two = t::pdf_layout_text(dir / "Rechnung_2024-0002.pdf");
  // An invoice without positions still prints a total, and without justifications their heading is
  // left out.
  EXPECT_NE(two.find("0.00€"), std::string::npos);
  EXPECT_EQ(two.find("Begründungen"), std::string::npos);

  EXPECT_TRUE(rejected(r[6], "Internal", "Rechnung nicht gefunden: Query returned no rows"));
  // The folder listing above was read after this call, so its two names also show that the failed
  // export left no file.
  EXPECT_TRUE(rejected(r[7], "Internal", "Rechnung nicht gefunden: Query returned no rows"));

  const std::string log = log_text(home);
  EXPECT_NE(log.find("SVG generated for invoice id=1, number=2024/../0001:x\\y in "), std::string::npos) << log;
  EXPECT_NE(log.find("PDF generated for invoice id=2, number=2024-0002 in "), std::string::npos);
  // The log may name the invoice by id and number but must not contain the patient's name.
  EXPECT_EQ(log.find("Jörg"), std::string::npos);
}

}  // namespace
}  // namespace velmoran::test
