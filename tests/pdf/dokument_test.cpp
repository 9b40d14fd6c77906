// The letter document: its filler, the file-name cleaning, and the commands
// through the harness with a real encrypted database and the real typesetter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/pdf/dokument/dokument.hpp"
#include "helpers/documents.hpp"
#include "helpers/fixed_now.hpp"
#include "typeset/dokument.hpp"
#include "helpers/typeset.hpp"
#include "helpers/store.hpp"
#include "helpers/practice.hpp"

namespace velmoran::test {
namespace {

namespace fs = std::filesystem;
namespace t = velmoran::typeset::test;
using practice::rejected;

// One letter record is changed step by step between the expectations, so each expectation depends
// on the assignments above it and the blocks can't be reordered.
TEST(DokumentFill, PlaceholdersSignatureAndMissingValues) {
  records::Dokument d;
  d.betreff = "Befund #1";
  d.datum = "2024-03-05";
  const std::string tpl = "{{LOGO}}|{{PRAXIS_HEADER}}|{{EMPFAENGER}}|{{DATUM}}|{{BETREFF}}|{{INHALT}}|{{UNTERSCHRIFT}}";
  // Without variables or a logo, a placeholder that has no value leaves an empty string, not its
  // own name. The six bars show which of the seven were filled: only the date, written out with
  // its month, and the subject. The dot and "#" come back with a backslash because the result is
  // markup for the typesetter.
  EXPECT_EQ(velmoran::typeset::fill_dokument_template(tpl, d, {}, std::nullopt), "|||5\\. März 2024|Befund \\#1||");

  auto praxis = praxis_minimal();
  praxis.titel = "Dr.";
  d.empfaenger = "Kasse\nPostfach 1";
  // The variable is replaced before the text is escaped, so "A_B #1" comes out as "A\_B \#1". An
  // unknown name such as {{x}} is kept and its braces are escaped. The blank line passes
  // unchanged.
  d.inhalt = "Für {{patient.name}}: $x$\n\nAbsatz {{x}}";
  d.patient_name = "A_B #1";
  // A date that isn't year-month-day is printed as stored, but its dots are still escaped.
  d.datum = "05.03.2024";
  const velmoran::typeset::DokumentVariables vars{std::nullopt, praxis, "2024-01-02"};
  // The recipient's lines stay lines; a variable's value is escaped like the text around it.
  EXPECT_EQ(velmoran::typeset::fill_dokument_template(
                "{{EMPFAENGER}}|{{DATUM}}|{{INHALT}}|{{UNTERSCHRIFT}}|{{BETREFF}}", d, vars, "praxis_logo.png"),
            "Kasse\\\nPostfach 1|05\\.03\\.2024|Für A\\_B \\#1\\: \\$x\\$\n\nAbsatz \\{\\{x\\}\\}|Dr\\. Eva Muster|"
            "Befund \\#1");
  // Each line feed becomes a backslash and a line feed, and the carriage return is dropped. The
  // three line feeds here give three breaks, including those of the empty line and of the end.
  d.empfaenger = "Kasse\r\n\nPostfach 1\n";
  EXPECT_EQ(velmoran::typeset::fill_dokument_template("{{EMPFAENGER}}", d, vars, std::nullopt),
            "Kasse\\\n\\\nPostfach 1\\\n");
  // An empty title must not leave a space in front of the name.
  praxis.titel = "";
  EXPECT_EQ(velmoran::typeset::fill_dokument_template("{{UNTERSCHRIFT}}", d, {std::nullopt, praxis, ""}, std::nullopt),
            "Eva Muster");
}

// Unlike the template filler, this replacement returns plain text: the dots of a date carry no
// backslash here.
TEST(DokumentFill, DokumentVariables) {
  records::Patient patient;
  patient.geburtsdatum = "1980-04-01";
  patient.strasse = "Lindenweg 3";
  patient.plz = "10115";
  patient.ort = "Berlin";
  const velmoran::typeset::DokumentVariables full{patient, praxis_minimal(), "2026-12-16"};
  const velmoran::typeset::DokumentVariables none{std::nullopt, std::nullopt, "2026-12-16"};
  struct Case {
    std::string text;
    // A reference, so the variables must outlive the list of cases.
    const velmoran::typeset::DokumentVariables& vars;
    std::string want;
  };
  // Replacement is a single pass: the {{datum}} inside the patient's name is not expanded again.
  // Names match exactly, so another case, inner spaces or missing closing braces leave the text as
  // it is, and a stray "{{ " doesn't swallow the placeholder after it. A known name without data
  // becomes empty, while an unknown one stays.
  const std::vector<Case> cases = {
      {"{{patient.name}}, geb. {{patient.geburtsdatum}}", full, "Erika {{datum}}, geb. 01.04.1980"},
      {"{{patient.adresse}} / {{praxis.name}}: {{praxis.adresse}}", full,
       "Lindenweg 3, 10115 Berlin / Praxis am See: Weg 1, 12345 Seestadt"},
      {"Heute {{datum}}{{datum}}", full, "Heute 16.12.202616.12.2026"},
      {"{{Datum}} {{ datum }} {{unbekannt}} {{ {{datum}} }} {{datum", full,
       "{{Datum}} {{ datum }} {{unbekannt}} {{ 16.12.2026 }} {{datum"},
      {"{{patient.geburtsdatum}}|{{patient.adresse}}|{{praxis.name}}|{{praxis.adresse}}", none, "|||"},
      {"kein Platzhalter", none, "kein Platzhalter"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(velmoran::typeset::replace_dokument_variables(c.text, "Erika {{datum}}", c.vars), c.want) << c.text;
  patient.geburtsdatum = "1.4.1980";  // not year-month-day: printed as stored
  EXPECT_EQ(velmoran::typeset::replace_dokument_variables("{{patient.geburtsdatum}}", "", {patient, std::nullopt, ""}),
            "1.4.1980");
}

TEST(DokumentFill, FileNameCleaning) {
  using commands::pdf::dokument::sanitize_export_filename;
  // Replacement goes by character, not by byte: the emoji, four bytes in UTF-8, gives one
  // underscore, and so does the invalid byte 0xFF. Letters beyond ASCII stay. Spaces are trimmed
  // at the ends only.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Befund: Kontrolle", "Befund_ Kontrolle"},
      {"   ", ""},
      {"", ""},
      {"???", "___"},
      {"../a/b\\c", "___a_b_c"},
      {"  Größe Ωmega 12 ", "Größe Ωmega 12"},
      {"a\tb\nc", "a_b_c"},
      {"Brief 🙂", "Brief _"},
      {std::string("x\xff"
                   "y"),
       "x_y"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitize_export_filename(in), want) << in;
}

TEST(DokumentCommands, RenderAndExport) {
  const auto now = velmoran::test::fixed_now("2031-03-04T05:06:07");  // {{datum}} is the program's day
  TempHome home;
  practice::seed_practice(home, {"Jörg Geheim"});
  {
    Store s(home);
    // Letter 1 is full of characters that mean something in markup and must print literally. SQL
    // strings have no escape for a line feed, hence char(10); two in a row make a blank line.
    s.exec(
        "INSERT INTO dokumente (id, patient_id, empfaenger, betreff, inhalt, datum, status) VALUES "
        "(1, 1, 'Dr. <Gutachter>' || char(10) || 'Postfach @ref', 'Befund: Kontrolle', "
        "'Hallo {{patient.name}} #panic(\"x\") $a$ [b] // nicht weg' || char(10) || char(10) || "
        "'geb. {{patient.geburtsdatum}}, {{patient.adresse}}' || char(10) || char(10) || "
        "'{{praxis.name}}, {{praxis.adresse}}' || char(10) || char(10) || 'Stand {{datum}} {{unbekannt}}', "
        "'2024-03-05', 'entwurf'), "
        "(2, 1, NULL, '../../etc/passwd', NULL, '05.03.2024', 'fertig'), "
        "(3, 1, NULL, '   ', NULL, '2024-03-05', 'fertig'), "
        // another letter of the same day and subject
        "(4, 1, NULL, 'Befund: Kontrolle', 'Ein anderer Brief', '2024-03-05', 'fertig')");
  }
  // The order matters: letter 1 is exported once before the practice data and logo are stored and
  // once after, so the second export must replace the first.
  const auto r = run_unlocked(
      home, {call("generate_dokument_svg", {{"dokumentId", 1}}), call("export_dokument_pdf", {{"dokumentId", 1}}),
             call("save_praxis_stammdaten", {{"stammdaten", praxis()}}),
             call("upload_logo", {{"imageData", png_bytes()}, {"filename", "l.png"}, {"mimeType", "image/png"}}),
             call("export_dokument_pdf", {{"dokumentId", 1}}), call("export_dokument_pdf", {{"dokumentId", 2}}),
             call("export_dokument_pdf", {{"dokumentId", 3}}), call("export_dokument_pdf", {{"dokumentId", 4}}),
             call("generate_dokument_svg", {{"dokumentId", 999}}), call("export_dokument_pdf", {{"dokumentId", 999}})});
  ASSERT_EQ(r.size(), 10u);
  // The last two calls ask for an unknown letter and are expected to fail, so they are checked
  // separately below.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(r[i].ok) << i << r[i].text;
  EXPECT_NE(r[0].value[0].get<std::string>().find("<svg"), std::string::npos);

  const fs::path dir = home.path() / "Documents" / "Velmoran" / "Dokumente";
  EXPECT_EQ(r[1].value, (dir / "Dokument_2024-03-05_Befund_ Kontrolle.pdf").string());
  EXPECT_EQ(r[4].value, r[1].value);
  // Seven underscores: one separates date and subject, six come from "../../". The date is cleaned
  // as well, so its dots are replaced too.
  EXPECT_EQ(r[5].value, (dir / "Dokument_05_03_2024_______etc_passwd.pdf").string());
  // A blank subject is trimmed to nothing, and only the separator remains.
  EXPECT_EQ(r[6].value, (dir / "Dokument_2024-03-05_.pdf").string());
  // The other letter of that name never replaces the first one's file (its text is read below).
  EXPECT_EQ(r[7].value, (dir / "Dokument_2024-03-05_Befund_ Kontrolle-2.pdf").string());
  // Five exports succeed, but letter 1 is exported twice, which leaves four files.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), 4u);  // replaced in place, nothing temporary left

  // This path was written before letter 4 was exported, so finding letter 1's text here also shows
  // that the later export left the file alone.
  const std::string text = t::run_tool("/usr/bin/pdftotext", {"-layout", r[4].value.get<std::string>(), "-"});
  const std::string dotted = "04.03.2031";
  for (const std::string& want :
       {std::string("Befund: Kontrolle"), std::string("Hallo Jörg Geheim #panic(\"x\") $a$ [b]"),
        std::string("// nicht weg"), std::string("5. März 2024"), std::string("Praxis am See"),
        std::string("Eva Muster"), std::string("geb. 01.04.1980, Lindenweg 3, 10115 Berlin"),
        std::string("Praxis am See, Weg 1, 12345 Seestadt"), "Stand " + dotted + " {{unbekannt}}"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  // The recipient's two lines print as two lines.
  const auto line_of = [&](std::string_view needle) {
    const auto at = text.find(needle);
    if (at == std::string::npos) return std::string();
    // With no line feed before the match, rfind returns npos, and adding 1 wraps to 0, the start
    // of the text. On a last line without a line feed the count is too large, and substr cuts it
    // at the end.
    const auto from = text.rfind('\n', at) + 1;
    return text.substr(from, text.find('\n', at) - from);
  };
  EXPECT_NE(line_of("Dr. <Gutachter>"), "");
  EXPECT_EQ(line_of("Postfach @ref").find("Gutachter"), std::string::npos) << text;
  // pdfimages lists a row for each embedded image, so a match shows that the uploaded logo reached
  // the page.
  EXPECT_NE(t::run_tool("/usr/bin/pdfimages", {"-list", r[4].value.get<std::string>()}).find(" image "),
            std::string::npos);
  const std::string bare = t::run_tool("/usr/bin/pdftotext", {"-layout", r[5].value.get<std::string>(), "-"});
  EXPECT_NE(bare.find("05.03.2024"), std::string::npos) << bare;

  EXPECT_TRUE(rejected(r[8], "Internal", "Dokument nicht gefunden: Query returned no rows"));
  EXPECT_TRUE(rejected(r[9], "Internal", "Dokument nicht gefunden: Query returned no rows"));

  const std::string log = log_text(home);
  EXPECT_NE(log.find("SVG generated for dokument id=1 in "), std::string::npos) << log;
  EXPECT_NE(log.find("PDF generated for dokument id=3 in "), std::string::npos);
  // The subject is also part of the exported file's name, so this fails if a path is logged, too.
  // Log lines identify a letter by its id.
  EXPECT_EQ(log.find("Befund"), std::string::npos);
  EXPECT_EQ(log.find("Jörg"), std::string::npos);
}

}  // namespace
}  // namespace velmoran::test
