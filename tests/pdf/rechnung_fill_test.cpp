// The invoice filler, checked on the filled text and, where escaping matters, on
// what the real typesetter makes of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "typeset/compile.hpp"
#include "helpers/documents.hpp"
#include "typeset/fill.hpp"
#include "helpers/typeset.hpp"
#include "typeset/rechnung.hpp"

namespace velmoran::typeset {
namespace {

namespace t = velmoran::typeset::test;

// Checks invoice filling in two ways: as exact text from a small fixture, and as a finished PDF
// whose text is read back with pdftotext. The fixture works out the total afresh on every fill, so
// a test can change its fields between calls. The PDF tests put show rules in front of the
// template that replace lists, headings and similar structure with a marker word. Data wrongly
// read as markup then shows up as that word, as a missing value or as a failed run.
std::string pdf_text(const std::vector<std::uint8_t>& pdf) {
  const auto dir = t::make_temp_dir("docrender-text");
  t::write_bytes(dir / "a.pdf", pdf);
  std::string text = t::run_tool("/usr/bin/pdftotext", {(dir / "a.pdf").string(), "-"});
  std::filesystem::remove_all(dir);
  return text;
}

// Values wrap inside narrow table cells, so the extracted text can break them at places that
// depend on the layout. Blanks are removed from both the text and the value sought, and the form
// feed goes too because pdftotext writes one after each page.
std::string without_blanks(std::string s) {
  std::erase_if(s, [](unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\f'; });
  return s;
}

// A printed position from all its fields, in the order of the stored record.
RenderPosition rechnung_position(std::int64_t id, std::int64_t rechnung_id, std::optional<std::int64_t> sitzung_id,
                                 std::string beschreibung, std::optional<double> einzelbetrag,
                                 std::optional<double> steigerungsfaktor, double betrag,
                                 std::optional<std::string> begruendung_text,
                                 std::optional<std::int64_t> begruendung_id, std::optional<std::string> datum,
                                 std::optional<std::string> goa_code) {
  RenderPosition p;
  p.id = id;
  p.rechnung_id = rechnung_id;
  p.sitzung_id = sitzung_id;
  p.beschreibung = std::move(beschreibung);
  p.einzelbetrag = einzelbetrag;
  p.steigerungsfaktor = steigerungsfaktor;
  p.betrag = betrag;
  p.begruendung_text = std::move(begruendung_text);
  p.begruendung_id = begruendung_id;
  p.datum = std::move(datum);
  p.goa_code = std::move(goa_code);
  return p;
}

// Holds the smallest invoice the filler needs. Optional fields such as phone, payment date and
// diagnosis stay unset, so a test sees their output only after setting them itself.
struct RechnungFixture {
  records::Rechnung rechnung;
  records::Patient patient;
  std::vector<RenderPosition> positionen;

  RechnungFixture() {
    rechnung.id = 7;
    rechnung.rechnungsnummer = "2024-0001";
    rechnung.rechnungsdatum = "2024-01-15";
    rechnung.status = "versendet";
    patient.name = "Anna Beispiel";
    patient.strasse = "Hauptstr. 5";
    patient.plz = "10115";
    patient.ort = "Berlin";
  }
  // The practice is missing unless a test passes one. The total comes from the current positions,
  // so it cannot drift from the rows a test sets.
  std::string fill(const std::string& tpl, const std::optional<records::PraxisStammdaten>& praxis = std::nullopt) {
    return t::without_table_definition(
        fill_rechnung_template(tpl, rechnung, patient, praxis, positionen, rechnung_total(positionen), std::nullopt));
  }
};

// Ends after the head row, still inside the open call. Each expected table appends its own rows
// and the closing parenthesis.
constexpr const char* kRechnungHead =
    "#velmoran-tabelle(\n  spalten: (auto, auto, 1fr, auto, auto, auto),\n  grenzen: (4cm, 2cm, 0pt, 2cm, 2.6cm, "
    "2.8cm),\n"
    "  ausrichtung: (left, left, left, right, right, right),\n"
    "  ([*Datum*], [*Ziffer*], [*Leistung*], [*Faktor*], [*Einzeln*], [*Betrag*]),\n";

TEST(RechnungFill, TableWithoutPositionsAndWithMissingValues) {
  RechnungFixture f;
  // A table without positions keeps its total row, with 0.00.
  EXPECT_EQ(f.fill("{{POSITIONS_TABLE}}"),
            std::string(kRechnungHead) + "  ([], [], [], [], [*Gesamt*], [*0.00€*]),\n)");
  EXPECT_EQ(f.fill("{{BEGRUENDUNGEN}}|{{PAYMENT_INFO}}"), "|");

  // The first position lacks date, code, single amount and factor, and each gap prints as a dash.
  // The total adds signed amounts: -100.00 + 100.55 = 0.55.
  f.positionen = {
      rechnung_position(1, 7, std::nullopt, "Storno", std::nullopt, std::nullopt, -100.0, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt),
      rechnung_position(2, 7, 3, "Sitzung", 43.72, 2.3, 100.55, std::nullopt, std::nullopt, "2024-01-08", "870")};
  EXPECT_EQ(f.fill("{{POSITIONS_TABLE}}"),
            std::string(kRechnungHead) +
                "  ([–], [–], [Storno], [–], [–], [-100.00€]),\n"
                "  ([8\\. Januar 2024], [870], [Sitzung], [2.30], [43.72€], [100.55€]),\n"
                "  ([], [], [], [], [*Gesamt*], [*0.55€*]),\n)");
}

TEST(RechnungFill, JustificationsNumberedByFirstAppearance) {
  RechnungFixture f;
  // The id also serves as the day, which gives each row its own date to be found by. It has to
  // stay a single digit because the date string already supplies the leading zero.
  auto pos = [](std::int64_t id, std::optional<std::string> text) {
    return rechnung_position(id, 7, id, "L", 1.0, 1.0, 1.0, std::move(text), std::nullopt,
                             "2024-01-0" + std::to_string(id), "1");
  };
  // Positions 1 and 4 share a text and therefore the number 1. Positions 2 and 3, with a missing
  // and an empty text, take no number, so position 5 gets 2.
  f.positionen = {pos(1, "Zeit"), pos(2, std::nullopt), pos(3, ""), pos(4, "Zeit"), pos(5, "Schwere #x")};
  const std::string table = f.fill("{{POSITIONS_TABLE}}");
  EXPECT_NE(table.find("[L#super[1]], [1.00]"), std::string::npos);
  // Five positions hold just two distinct texts, so a third mark would mean that a repeated or
  // empty text had been counted.
  EXPECT_EQ(table.find("[L#super[3]]"), std::string::npos);
  EXPECT_NE(table.find("([4\\. Januar 2024], [1], [L#super[1]]"), std::string::npos);
  EXPECT_NE(table.find("[5\\. Januar 2024], [1], [L#super[2]]"), std::string::npos);
  // Each distinct text is listed once, and the hash in the second one is escaped so that it does
  // not start code.
  const std::string block = "\n#v(0.5cm)\n\n*Begründungen:*\n\n#super[1] Zeit\n\n#super[2] Schwere \\#x\n\n";

  // Without its own placeholder the block goes once before the first payment block.
  EXPECT_EQ(f.fill("A{{PAYMENT_INFO}}B{{PAYMENT_INFO}}"), "A" + block + "B");
  // With its own placeholder only there.
  EXPECT_EQ(f.fill("{{BEGRUENDUNGEN}}|{{PAYMENT_INFO}}"), block + "|");
  // With neither nowhere.
  EXPECT_EQ(f.fill("nichts"), "nichts");
}

TEST(RechnungFill, PatientPaymentDiagnoseAndBank) {
  RechnungFixture f;
  // An empty phone number still prints its label, while the unset mail address prints nothing.
  f.patient.telefon = "";
  f.rechnung.zahlungsdatum = "2024-02-01";
  f.rechnung.notizen = "Danke";
  f.rechnung.diagnose_text = "F32.1";
  EXPECT_EQ(f.fill("{{PATIENT_INFO}}"), "    Anna Beispiel\\\n    Hauptstr\\. 5\\\n    10115 Berlin\\\n    Tel.: \\\n");
  // The invoice date is written out in German with its dot escaped, whereas the payment date keeps
  // its stored form.
  EXPECT_EQ(f.fill("{{RECHNUNGSDATUM}}|{{PAYMENT_INFO}}"),
            "15\\. Januar 2024|*Zahlungsdatum:* 2024\\-02\\-01\n\n#v(0.5cm)\n\n*Notizen:*\n\nDanke\n");
  EXPECT_EQ(f.fill("{{DIAGNOSE}}"), "*Diagnose:* F32\\.1\n\n#v(0.5cm)\n");

  auto p = velmoran::test::praxis_minimal();
  EXPECT_EQ(f.fill("{{BANK_DETAILS}}", p), "");
  // An empty bank name is dropped together with its line, unlike the empty phone number above.
  p.bank_name = "";
  p.bank_iban = "DE02 1203";
  p.bank_bic = "BYLADEM1001";
  // IBAN and BIC go into string literals of raw(), so they need string escaping rather than the
  // markup escaping used for other fields.
  EXPECT_EQ(f.fill("{{BANK_DETAILS}}", p),
            "\n#v(1cm)\n\n*Bankverbindung:*\n\nIBAN: #raw(\"DE02 1203\")\\\nBIC: #raw(\"BYLADEM1001\")\\\n");
  // Data never spells a placeholder of a later step.
  f.patient.name = "{{RECHNUNGSNUMMER}}";
  // Had the name been filled in as a placeholder, the invoice number 2024-0001 would show up in
  // the address block.
  EXPECT_EQ(f.fill("{{PATIENT_INFO}}").find("2024"), std::string::npos);
}

// Show rules that make any list, heading, term or formula visible in the text.
constexpr const char* kStructureMarks =
    "#show enum: it => [STRUKTUR]\n#show list: it => [STRUKTUR]\n#show heading: it => [STRUKTUR]\n"
    "#show terms: it => [STRUKTUR]\n#show math.equation: it => [STRUKTUR]\n#show emph: it => [STRUKTUR]\n";

// Every data field holds markup, code and placeholders; the typeset invoice must
// show each of them literally and nothing of it may run.
TEST(RechnungFill, HostileValuesTypesetLiterally) {
  // Most entries aim at one piece of syntax: code, a closing bracket, math, an escape, emphasis, a
  // reference, a label, comments or list marks. The panic calls would abort typesetting if they
  // ran.
  const std::vector<std::string> hostile = {"#panic(\"boom\")",
                                            "]#panic[",
                                            "$x^2$",
                                            "\\u{41}\\",
                                            "*fett",
                                            "_kursiv",
                                            "@ziel",
                                            "<marke>",
                                            "\"Zitat'",
                                            "`roh",
                                            "a // kommentar",
                                            "/* block",
                                            "= Titel",
                                            "- Punkt",
                                            "+ Nummer",
                                            "15. Januar 2024",
                                            "{{LOGO}}",
                                            "#import \"@preview/x:1.0.0\"",
                                            "a~b--c",
                                            "x)#let y = 1",
                                            "#include \"/etc/passwd\"",
                                            "Ωmega 🙂"};
  // Wraps around because more fields than values are filled: the 23 picks below use 22 entries, so
  // the diagnosis gets the first one again.
  auto pick = [&](std::size_t i) { return hostile[i % hostile.size()]; };

  RechnungRenderData d;
  d.template_content = std::string(kStructureMarks) +
                       "{{LOGO}}\n{{PRAXIS_HEADER}}\n{{PATIENT_INFO}}\n{{RECHNUNGSNUMMER}}\n{{RECHNUNGSDATUM}}\n"
                       "{{DIAGNOSE}}\n{{POSITIONS_TABLE}}\n{{PAYMENT_INFO}}\n{{BANK_DETAILS}}\n";
  std::size_t k = 0;
  auto& p = d.praxis.emplace();
  for (std::string* s : {&p.praxisname, &p.inhaber, &p.strasse, &p.plz, &p.ort}) *s = pick(k++);
  for (auto* s : {&p.titel, &p.telefon, &p.email, &p.steuernummer, &p.bank_name, &p.bank_iban, &p.bank_bic})
    *s = pick(k++);
  // Replaces the value picked in the loop, since the IBAN sits in a string literal: the quote and
  // the backslash try to end or bend that string, the backtick a raw block.
  p.bank_iban = "DE`#panic()\")\\";
  for (std::string* s : {&d.patient.name, &d.patient.strasse, &d.patient.plz, &d.patient.ort}) *s = pick(k++);
  d.patient.telefon = pick(k++);
  d.patient.email = pick(k++);
  d.rechnung.rechnungsnummer = pick(k++);
  // The value picked here is not a date, so the date formatting has to cope with text it cannot
  // parse.
  d.rechnung.rechnungsdatum = pick(k++);
  d.rechnung.zahlungsdatum = pick(k++);
  d.rechnung.notizen = pick(k++);
  d.rechnung.diagnose_text = pick(k++);
  // Every value serves as description and as justification. Shifting by 3 and 5 also puts each one
  // into the date and code columns, so a row mixes different values.
  for (std::size_t i = 0; i < hostile.size(); ++i)
    d.positionen.push_back(rechnung_position(static_cast<std::int64_t>(i), 0, std::nullopt, hostile[i], 1.0, 2.3, 2.3,
                                             hostile[i], std::nullopt, hostile[(i + 3) % hostile.size()],
                                             hostile[(i + 5) % hostile.size()]));

  // Success already tells something: a panic or an include that ran, or a bracket left unbalanced,
  // would be expected to end in an error.
  auto pdf = render_rechnung_pdf(d);
  ASSERT_TRUE(pdf.has_value()) << pdf.error().details();
  const std::string text = without_blanks(pdf_text(*pdf));
  for (const auto& h : hostile) EXPECT_NE(text.find(without_blanks(h)), std::string::npos) << h;
  // Checked on its own because this IBAN is not in the list.
  EXPECT_NE(text.find(without_blanks(*p.bank_iban)), std::string::npos);
  EXPECT_EQ(text.find("STRUKTUR"), std::string::npos);
}

TEST(RechnungFill, EmptyPracticeAndDateAtLineStart) {
  RechnungRenderData d;
  // The line breaks inside the raw string matter: they put the date at the start of its own line,
  // the one place where a number with a dot could open a list.
  d.template_content = std::string(kStructureMarks) + R"(#set text(font: "Liberation Sans")
{{PRAXIS_HEADER}}
{{RECHNUNGSDATUM}}
{{POSITIONS_TABLE}})";
  d.rechnung.rechnungsdatum = "2025-01-15";
  // The practice is present but has no values filled in, which is a different case from having no
  // practice at all.
  d.praxis.emplace();
  auto pdf = render_rechnung_pdf(d);
  ASSERT_TRUE(pdf.has_value()) << pdf.error().details();
  // A German date at a line start stays the date ("15. Januar 2025"), not list item 15.
  const std::string text = pdf_text(*pdf);
  EXPECT_NE(text.find("15. Januar 2025"), std::string::npos) << text;
  EXPECT_EQ(text.find("STRUKTUR"), std::string::npos) << text;
}

}  // namespace
}  // namespace velmoran::typeset
