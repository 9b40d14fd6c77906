// The dunning-letter filler on the filled text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/documents.hpp"
#include "helpers/typeset.hpp"
#include "typeset/mahnung.hpp"

namespace velmoran::typeset {
namespace {

// Checks the text the dunning-letter filler puts into a template, before any typesetting. Small
// builders make letters and positions, a fixture holds a complete set of inputs, and each test
// changes only the inputs it is about and then fills a short template made of placeholders. The
// expected strings therefore show escaping, line breaks and sums exactly. Amounts are derived from
// the positions and from the fees of the current and earlier letters, so those inputs have to be
// set before filling.
records::Mahnung letter(std::int32_t stufe, std::string datum, double fee) {
  records::Mahnung m;
  m.id = stufe;
  m.rechnung_id = 1;
  m.mahnstufe = stufe;
  m.mahndatum = std::move(datum);
  m.faellig_bis = "2024-04-01";
  m.mahngebuehr = fee;
  return m;
}

records::RechnungsPosition mahnung_position(std::string text, double betrag) {
  records::RechnungsPosition p;
  p.beschreibung = std::move(text);
  p.betrag = betrag;
  return p;
}

// Starts as a free first letter without practice data, positions or earlier letters. The patient
// has a phone number on purpose, so that its absence from the address block means something.
struct Fixture {
  records::Mahnung mahnung = letter(1, "2024-03-01", 0.0);
  records::Rechnung rechnung;
  records::Patient patient;
  std::optional<records::PraxisStammdaten> praxis;
  std::vector<records::RechnungsPosition> positionen;
  std::vector<records::Mahnung> fruehere;

  Fixture() {
    rechnung.rechnungsnummer = "2024-0001";
    rechnung.rechnungsdatum = "2024-01-15";
    patient.name = "Anna #Beispiel [x]";
    patient.strasse = "Hauptstr. 5";
    patient.plz = "10115";
    patient.ort = "Berlin";
    patient.telefon = "030 1";
  }
  // Strips the table definition from the result, so that expectations hold only the text that
  // replaced the placeholders.
  std::string fill(const std::string& tpl, const std::optional<std::string>& logo = std::nullopt) const {
    return typeset::test::without_table_definition(
        fill_mahnung_template(tpl, mahnung, rechnung, patient, praxis, positionen, fruehere, logo));
  }
};

constexpr const char* kMahnungHead =
    "#velmoran-tabelle(\n  spalten: (1fr, auto),\n  grenzen: (0pt, 4cm),\n  ausrichtung: (left, right),\n"
    "  ([*Beschreibung*], [*Betrag*]),\n";

// The bars keep neighbouring values apart, so an empty one shows up as two bars in a row.
constexpr const char* kAmounts =
    "{{LETZTE_MAHNUNG}}|{{MAHNGEBUEHREN_BLOCK}}|{{MAHNGEBUEHR}}|{{OFFENER_BETRAG}}|{{GESAMTBETRAG}}";

// The open amount is the sum of positions, 100.55 + 43.72 = 144.27, in every case; the total adds
// all fees, earlier ones included. For the third letter that is 0 + 5 + 10, giving 159.27. With an
// earlier fee of -2.00 it is 144.27 - 2 + 5 = 147.27, although only the 5.00 is listed. The
// last-letter date is empty when there are no earlier letters, otherwise it is that of the last
// one in the list.
TEST(MahnungFill, FeesLastLetterAndTotals) {
  struct Case {
    const char* what;
    records::Mahnung mahnung;
    std::vector<records::Mahnung> fruehere;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"first letter without fee", letter(1, "2024-03-01", 0.0), {}, "||0.00 EUR|144.27 EUR|144.27 EUR"},
      {"third letter, free first",
       letter(3, "2024-03-29", 10.0),
       {letter(1, "2024-03-01", 0.0), letter(2, "2024-03-15", 5.0)},
       "15\\. März 2024|Mahngebühr 2. Mahnung: 5.00 EUR\\\nMahngebühr 3. Mahnung: 10.00 EUR\\\n|10.00 EUR|"
       "144.27 EUR|159.27 EUR"},
      // Only the sum decides whether there is a block; a negative fee never gets a line.
      {"negative earlier fee",
       letter(2, "2024-03-15", 5.0),
       {letter(1, "2024-03-01", -2.0)},
       "1\\. März 2024|Mahngebühr 2. Mahnung: 5.00 EUR\\\n|5.00 EUR|144.27 EUR|147.27 EUR"},
      {"fees summing to zero",
       letter(2, "2024-03-15", 5.0),
       {letter(1, "2024-03-01", -5.0)},
       "1\\. März 2024||5.00 EUR|144.27 EUR|144.27 EUR"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.positionen = {mahnung_position("Sitzung", 100.55), mahnung_position("Probatorik", 43.72)};
    f.mahnung = c.mahnung;
    f.fruehere = c.fruehere;
    EXPECT_EQ(f.fill(kAmounts), c.expected) << c.what;
  }
}

TEST(MahnungFill, TableRecipientDatesAndRepeats) {
  Fixture f;
  // Without positions the table still closes with its total row, at zero.
  EXPECT_EQ(f.fill("{{POSITIONS_TABLE}}"), std::string(kMahnungHead) + "  ([*Rechnungsbetrag*], [*0.00 EUR*]),\n)");
  f.positionen = {mahnung_position("Einzel-#therapie", 100.55), mahnung_position("Storno", -10.0)};
  // A negative position counts towards the total: 100.55 - 10.00 = 90.55.
  EXPECT_EQ(f.fill("{{POSITIONS_TABLE}}"), std::string(kMahnungHead) +
                                               "  ([Einzel\\-\\#therapie], [100.55 EUR]),\n"
                                               "  ([Storno], [-10.00 EUR]),\n"
                                               "  ([*Rechnungsbetrag*], [*90.55 EUR*]),\n)");
  // Three lines only: no phone, unlike the invoice.
  EXPECT_EQ(f.fill("{{PATIENT_INFO}}"), "    Anna \\#Beispiel \\[x\\]\\\n    Hauptstr\\. 5\\\n    10115 Berlin\\\n");
  // A date that is not in ISO form is passed through as stored, but its dots are still escaped.
  f.mahnung.faellig_bis = "01.04.2024";
  EXPECT_EQ(
      f.fill("{{PATIENT_ANREDE}} {{RECHNUNGSNUMMER}} {{RECHNUNGSDATUM}} {{MAHNDATUM}} {{FAELLIG_BIS}} {{MAHNDATUM}}"),
      "Sehr geehrte Damen und Herren, 2024\\-0001 15\\. Januar 2024 1\\. März 2024 01\\.04\\.2024 "
      "1\\. März 2024");
  // Data spelling a later placeholder stays data.
  f.patient.name = "{{GESAMTBETRAG}}";
  // Escaping the braces of the name is what stops the later total placeholder from matching; had
  // it matched, an amount with EUR would appear here.
  EXPECT_EQ(f.fill("{{PATIENT_INFO}}").find("EUR"), std::string::npos);
  EXPECT_EQ(f.fill("ohne Platzhalter"), "ohne Platzhalter");
}

TEST(MahnungFill, PracticeBankAndLogo) {
  Fixture f;
  // Missing practice data and a missing logo leave empty text, not a leftover placeholder.
  EXPECT_EQ(f.fill("{{LOGO}}|{{PRAXIS_HEADER}}|{{BANK_DETAILS}}"), "||");
  EXPECT_EQ(f.fill("{{LOGO}}", "praxis_logo.png"), "#image(\"praxis_logo.png\", width: 3cm)");
  f.praxis = velmoran::test::praxis_minimal();
  f.praxis->steuernummer = "12/345";
  f.praxis->bank_iban = "DE02 1203";
  const std::string header = f.fill("{{PRAXIS_HEADER}}");
  EXPECT_EQ(header, "*Eva Muster*\\\nPraxis am See\\\nWeg 1\\\n12345 Seestadt\\\n");  // no tax number
  // The IBAN is set as a raw string, so it needs no markup escaping.
  EXPECT_EQ(f.fill("{{BANK_DETAILS}}"), "\n#v(0.5cm)\n\n*Bankverbindung:*\n\nIBAN: #raw(\"DE02 1203\")\\\n");
}

}  // namespace
}  // namespace velmoran::typeset
