// The patient record's markup and file names, without the database.
#include <gtest/gtest.h>

#include <string>

#include "helpers/documents.hpp"
#include "helpers/typeset.hpp"
#include "commands/pdf/patient_export.hpp"
#include "typeset/patientenakte.hpp"

namespace velmoran::typeset {
namespace {

// Checks, on data held in memory, how export file names are cleaned and how a patient record turns
// into markup and JSON. One builder supplies the record, and the fill and JSON tests change their
// own copy of it, so an edit to the builder can shift expected texts in several tests. Those texts
// are compared whole, so every blank, line break and escape counts. The typesetter does not run
// here, which means these tests pin the text but not how it looks on a page.
TEST(PatientenakteFileName, KeepsLettersDigitsAndSpaces) {
  struct Case {
    const char* text;
    const char* sanitized;
  } cases[] = {
      {"Jörg Weiß 2", "Jörg Weiß 2"},
      {"Müller, Anna/B.", "Müller_ Anna_B_"},
      {"Brief: Befund (neu)", "Brief_ Befund _neu_"},
      {"a\\b\tc\nd", "a_b_c_d"},
      {"Ελένη Ω €", "Ελένη Ω _"},
      {"..:/", "____"},
      {"ab\xFF", "ab_"},
      {"", ""},
  };
  // Replacement works per character, not per byte: the euro sign takes three bytes in UTF-8 but
  // yields one underscore. Letters outside ASCII stay, dots do not, and a byte that is not valid
  // UTF-8 also becomes one underscore.
  for (const auto& c : cases) EXPECT_EQ(sanitize_export_filename(c.text), c.sanitized) << c.text;

  // Outer blanks are trimmed before the replacement, inner ones stay. The final dot becomes an
  // underscore and meets the separator before the date, hence the two in a row.
  EXPECT_EQ(patientenakte_file_name("  Müller, Anna/B. ", "2024-06-01", ".pdf"),
            "Patientenakte_Müller_ Anna_B__2024-06-01.pdf");
  // A name of blanks only trims to nothing, so the two separators stand side by side and the file
  // name is still usable.
  EXPECT_EQ(patientenakte_file_name("   ", "2024-06-01", ".json"), "Patientenakte__2024-06-01.json");
}

PatientenakteData sample() {
  PatientenakteData d;
  // The export date stands in the template twice, so a filler that replaced just the first
  // occurrence would fail.
  d.template_content =
      "{{PRAXIS_HEADER}}|{{PATIENT_INFO}}|{{THERAPIEN_SECTION}}|{{RECHNUNGEN_SECTION}}|{{EXPORT_DATUM}} "
      "{{EXPORT_DATUM}}";
  // The id appears in neither the expected markup nor the expected JSON.
  d.patient.id = 7;
  d.patient.name = "Anna #B";
  d.patient.geburtsdatum = "1980-04-01";
  d.patient.strasse = "Weg 1";
  d.patient.plz = "10115";
  d.patient.ort = "Berlin";
  // Set but empty, while the phone number is left unset: the markup prints a bare label for the
  // first and no line at all for the second.
  d.patient.email = "";
  d.praxis = velmoran::test::praxis_minimal();
  PatientenakteTherapie with;
  with.start_datum = "2023-01-10";
  with.end_datum = "2023-12-20";
  with.status = "beendet";
  with.geplante_sitzungen = 10;
  with.diagnose_icd10 = "";
  // Notes that spell a placeholder must come out escaped, not replaced by the export date. The
  // line break in them has to survive.
  with.notizen = "a\n{{EXPORT_DATUM}}";
  // The last field tells empty from missing: an empty note gives an empty cell, a missing one a
  // dash. Two sessions share a date and still count separately, which makes the expected
  // "verwendet: 3".
  with.sitzungen = {{"2023-02-01", "08:00", "870", ""},
                    {"2023-02-01", "09:00", "870", std::nullopt},
                    {"2023-03-01", "10:00", "801", "gut"}};
  PatientenakteTherapie without;
  without.start_datum = "2024-05-01";
  without.status = "laufend";
  without.geplante_sitzungen = 5;
  without.notizen = "";
  // The filler keeps this order. The JSON test relies on it too, because it cuts the list to its
  // first entry.
  d.therapien = {without, with};
  // A cancellation invoice names the invoice it cancels.
  d.rechnungen = {{"2024-0002", "2024-06-02", "versendet", -100.55, "2024-0001"},
                  {"E-1", "2024-01-05", "entwurf", 0.0}};
  return d;
}

TEST(PatientenakteFill, FillsEveryPlaceholderInOrder) {
  const std::string expected =
      "*Praxis am See*\\\nEva Muster\\\nWeg 1, 12345 Seestadt|"
      "*Name:* Anna \\#B\\\n*Geburtsdatum:* 1980\\-04\\-01\\\n*Adresse:* Weg 1, 10115 Berlin\\\n*E-Mail:* |"
      "\n= Therapien\n\n"
      "== Therapie ab 2024\\-05\\-01\n\n*Status:* laufend\\\n*Geplante Sitzungen:* 5 (verwendet: 0)\\\n"
      "\n#v(0.5cm)\n"
      "== Therapie ab 2023\\-01\\-10\n\n*Status:* beendet (beendet: 2023\\-12\\-20)\\\n*Diagnose:* \\\n"
      "*Geplante Sitzungen:* 10 (verwendet: 3)\\\n*Notizen:* a\n\\{\\{EXPORT\\_DATUM\\}\\}\\\n"
      "\n#v(0.3cm)\n*Sitzungen:*\n\n#velmoran-tabelle(\n  spalten: (auto, auto, auto, 1fr),\n"
      "  grenzen: (3cm, 2cm, 2cm, 0pt),\n  ausrichtung: (left, left, left, left),\n"
      "  ([*Datum*], [*Uhrzeit*], [*GOÄ*], [*Dokumentation*]),\n"
      "  ([2023\\-02\\-01], [08\\:00], [870], []),\n"
      "  ([2023\\-02\\-01], [09\\:00], [870], [-]),\n"
      "  ([2023\\-03\\-01], [10\\:00], [801], [gut]),\n)\n"
      "\n#v(0.5cm)\n|"
      "\n= Rechnungen\n\n#velmoran-tabelle(\n  spalten: (auto, auto, auto, auto),\n"
      "  grenzen: (4cm, 3cm, 4cm, 4cm),\n  ausrichtung: (left, left, left, right),\n"
      "  ([*Nummer*], [*Datum*], [*Status*], [*Betrag*]),\n"
      "  ([2024\\-0002], [2024\\-06\\-02], [versendet\\\nStorno zu 2024\\-0001], [-100.55€]),\n"
      "  ([E\\-1], [2024\\-01\\-05], [entwurf], [0.00€]),\n)\n"
      "|01.06.2024 10:30 01.06.2024 10:30";
  // The table definition is taken out first, so the comparison covers just the text produced from
  // the record.
  EXPECT_EQ(typeset::test::without_table_definition(fill_patientenakte_template(sample(), "01.06.2024 10:30")),
            expected);
}

TEST(PatientenakteFill, EmptyRecordWithoutPractice) {
  auto d = sample();
  // Without a practice the header placeholder becomes empty text, which leaves the bare brackets
  // at the start of the result.
  d.praxis.reset();
  d.therapien.clear();
  d.rechnungen.clear();
  // Unlike the empty address in the sample, a missing one drops its line. The phone line then ends
  // the block and carries no trailing line break mark.
  d.patient.email.reset();
  d.patient.telefon = "030 1";
  d.template_content = "[{{PRAXIS_HEADER}}]{{THERAPIEN_SECTION}}{{RECHNUNGEN_SECTION}}{{PATIENT_INFO}}";
  EXPECT_EQ(
      fill_patientenakte_template(d, "x"),
      "[]\n= Therapien\n\n_Keine Therapien vorhanden._\n\n= Rechnungen\n\n_Keine Rechnungen vorhanden._\n"
      "*Name:* Anna \\#B\\\n*Geburtsdatum:* 1980\\-04\\-01\\\n*Adresse:* Weg 1, 10115 Berlin\\\n*Telefon:* 030 1");
}

TEST(PatientExportJson, TextOfARecord) {
  auto d = sample();
  // Keeps the therapy without sessions, whose missing end date and diagnosis must become null
  // while its empty notes stay an empty string.
  d.therapien.resize(1);
  // The quote and the backslash in the number need JSON escapes. The second invoice cancels
  // nothing and so gets null, and its zero amount is written as 0.0, not 0.
  d.rechnungen = {{"R\"1\\", "2024-06-02", "versendet", -100.55, "2024-0001"}, {"E-1", "2024-01-05", "entwurf", 0.0}};
  const auto text = commands::pdf::patient_export_json(d, "2024-06-01T10:30:05");
  ASSERT_TRUE(text) << text.error().details();
  EXPECT_EQ(*text,
            "{\n"
            "  \"exportDatum\": \"2024-06-01T10:30:05\",\n"
            "  \"exportFormatVersion\": \"1.0\",\n"
            "  \"patient\": {\n"
            "    \"name\": \"Anna #B\",\n"
            "    \"geburtsdatum\": \"1980-04-01\",\n"
            "    \"telefon\": null,\n"
            "    \"email\": \"\",\n"
            "    \"strasse\": \"Weg 1\",\n"
            "    \"plz\": \"10115\",\n"
            "    \"ort\": \"Berlin\"\n"
            "  },\n"
            "  \"therapien\": [\n"
            "    {\n"
            "      \"startDatum\": \"2024-05-01\",\n"
            "      \"endDatum\": null,\n"
            "      \"status\": \"laufend\",\n"
            "      \"geplanteSitzungen\": 5,\n"
            "      \"diagnoseIcd10\": null,\n"
            "      \"notizen\": \"\",\n"
            "      \"sitzungen\": []\n"
            "    }\n"
            "  ],\n"
            "  \"rechnungen\": [\n"
            "    {\n"
            "      \"rechnungsnummer\": \"R\\\"1\\\\\",\n"
            "      \"rechnungsdatum\": \"2024-06-02\",\n"
            "      \"status\": \"versendet\",\n"
            "      \"gesamtbetrag\": -100.55,\n"
            "      \"storniertRechnungsnummer\": \"2024-0001\"\n"
            "    },\n"
            "    {\n"
            "      \"rechnungsnummer\": \"E-1\",\n"
            "      \"rechnungsdatum\": \"2024-01-05\",\n"
            "      \"status\": \"entwurf\",\n"
            "      \"gesamtbetrag\": 0.0,\n"
            "      \"storniertRechnungsnummer\": null\n"
            "    }\n"
            "  ]\n"
            "}");

  // The byte 0xFF never occurs in valid UTF-8, so the record cannot become JSON. The failure has
  // to come back as an error value with the German prefix.
  d.patient.name = "bad \xFF";
  const auto bad = commands::pdf::patient_export_json(d, "2024-06-01T10:30:05");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().details().starts_with("Fehler beim Serialisieren zu JSON: ")) << bad.error().details();
}

}  // namespace
}  // namespace velmoran::typeset
