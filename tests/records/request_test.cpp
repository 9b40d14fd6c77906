/*
 * Checks how JSON text turns into request records, and pins the exact wording when a text is
 * refused. The text goes through Args::parse to json::read, which yields a record or an error; one
 * template keeps the error text, the other the record. The tests cover the object form, the array
 * form and broken input, partly as tables whose rows point to a template instance, so that one
 * loop runs over different record types. No database is involved, and the tests share nothing but
 * one constant patient text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.hpp"
#include "records/billing.hpp"
#include "records/documents.hpp"
#include "records/practice.hpp"

using namespace velmoran;
using namespace velmoran::records;
using json::Args;

namespace {

// Gives the error text, or "" when the record was read, so an expected "" means acceptance. R does
// not appear in the signature, which lets refusal<NewPatient> and refusal<NewTermin> be stored in
// the same kind of function pointer.
template <class R>
std::string refusal(const std::string& text) {
  auto r = json::read<R>(Args::parse(text));
  return r ? "" : r.error();
}

template <class R>
R accepted(const std::string& text) {
  auto r = json::read<R>(Args::parse(text));
  // Not an ASSERT: that macro returns without a value, which a function returning R cannot do. A
  // refused text is noted with its error and the test goes on with an empty R, so R needs a
  // default constructor.
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  return r ? *r : R{};
}

const char* kPatient =
    R"({"name":"Anna Berg","geburtsdatum":"1980-02-03","strasse":"Hauptstr. 1","plz":"10115","ort":"Berlin"})";

}  // namespace

TEST(RequestRecord, ObjectFormByExactKeyWithOptionalFieldsAbsentOrNull) {
  const auto p = accepted<NewPatient>(kPatient);
  EXPECT_EQ(p.name, "Anna Berg");
  EXPECT_EQ(p.telefon, std::nullopt);
  EXPECT_EQ(p.steigerungsfaktor, std::nullopt);

  auto with_null = Args::parse(kPatient);
  with_null["telefon"] = nullptr;
  with_null["steigerungsfaktor"] = 3;  // an integer is taken as the double 3.0
  with_null["id"] = 12;                // a Patient sent back as NewPatient: unknown keys are skipped
  // Differs from name just in its first letter. Were keys matched without regard to case, the
  // integer would be refused as a string or would replace the name.
  with_null["Name"] = 5;
  const auto q = accepted<NewPatient>(with_null.dump());
  EXPECT_EQ(q.telefon, std::nullopt);
  EXPECT_EQ(q.steigerungsfaktor, 3.0);
  EXPECT_EQ(q.name, "Anna Berg");
}

TEST(RequestRecord, RefusalTexts) {
  struct Case {
    std::string name;
    std::string (*read)(const std::string&);
    std::string json;
    std::string text;
  };
  // Rows with several faults settle which one is reported. In an object, present values are read
  // in byte order of their keys before missing fields are looked for: {"ort":1,"name":2} complains
  // about the 2, as name sorts before ort, and not about the absent geburtsdatum. In an array,
  // elements are read before the length is judged, so [7,3] reports the 3 although two of four
  // elements are missing. 3000000000 is of the right kind but exceeds the i32 maximum of
  // 2147483647, hence invalid value and not invalid type.
  const std::vector<Case> cases = {
      {"missing field", refusal<NewPatient>, R"({"name":"A","strasse":"S","plz":"1","ort":"O","telefon":null})",
       "missing field `geburtsdatum`"},
      {"empty object names the first required field", refusal<NewTermin>, "{}", "missing field `datum`"},
      {"key in other case is unknown", refusal<NewMahnung>,
       R"({"rechnungID":1,"mahnstufe":1,"mahndatum":"d","faelligBis":"d","mahngebuehr":5})",
       "missing field `rechnungId`"},
      {"wrong value beats absent field, members in byte order", refusal<NewPatient>, R"({"ort":1,"name":2})",
       "invalid type: integer `2`, expected a string"},
      {"required null", refusal<NewPatient>, R"({"name":null})", "invalid type: null, expected a string"},
      {"float for an integer", refusal<NewSitzung>, R"({"terminId":5.0,"therapieId":1,"goaCode":"870"})",
       "invalid type: floating point `5.0`, expected i64"},
      {"string for an integer", refusal<NewSitzung>, R"({"terminId":"5","therapieId":1,"goaCode":"870"})",
       R"(invalid type: string "5", expected i64)"},
      {"out of range", refusal<NewTherapie>,
       R"({"patientId":1,"startDatum":"d","status":"laufend","geplanteSitzungen":3000000000})",
       "invalid value: integer `3000000000`, expected i32"},
      {"integer for a boolean", refusal<NewTerminabsage>, R"({"terminId":1,"abgesagtVon":"patient","kurzfristig":1})",
       "invalid type: integer `1`, expected a boolean"},
      {"short array", refusal<NewTerminabsage>, R"([7,"patient",false])",
       "invalid length 3, expected struct NewTerminabsage with 4 elements"},
      {"long array", refusal<NewTerminabsage>, R"([7,"patient",false,null,1])",
       "invalid length 5, expected fewer elements in array"},
      {"short array with a wrong element reports the element", refusal<NewTerminabsage>, R"([7,3])",
       "invalid type: integer `3`, expected a string"},
      {"one field: singular", refusal<NewBegruendung>, "[]",
       "invalid length 0, expected struct NewBegruendung with 1 element"},
      {"null record", refusal<NewSitzung>, "null", "invalid type: null, expected struct NewSitzung"},
      {"number record", refusal<NewSitzung>, "4", "invalid type: integer `4`, expected struct NewSitzung"},
      {"unused field is still read to its kind", refusal<UpdateRechnung>, R"({"zahlungsdatum":5})",
       "invalid type: integer `5`, expected a string"},
      {"float for days", refusal<UpdatePraxisStammdaten>, R"({"zahlungsfristTage":14.5})",
       "invalid type: floating point `14.5`, expected i32"},
      {"digits for points", refusal<NewGoaTarif>, R"({"punktzahl":"200"})",
       R"(invalid type: string "200", expected i32)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.text) << c.name;
}

TEST(RequestRecord, EmptyObjectNamesFirstRequiredFieldAndShortArrayItsDescription) {
  struct Case {
    std::string (*read)(const std::string&);
    std::string missing;  // "" when {} is a complete record
    std::string description;
  };
  // The number in the description counts optional members too: UpdateRechnung has 4 elements
  // although {} is a complete record. Adding or removing a member of a record changes its number
  // here.
  const std::vector<Case> cases = {
      {refusal<NewPatient>, "name", "struct NewPatient with 8 elements"},
      {refusal<NewTherapie>, "patientId", "struct NewTherapie with 7 elements"},
      {refusal<NewTermin>, "datum", "struct NewTermin with 4 elements"},
      {refusal<NewTerminabsage>, "terminId", "struct NewTerminabsage with 4 elements"},
      {refusal<NewSitzung>, "terminId", "struct NewSitzung with 4 elements"},
      {refusal<NewEinwilligung>, "patientId", "struct NewEinwilligung with 4 elements"},
      {refusal<NewDokument>, "patientId", "struct NewDokument with 6 elements"},
      {refusal<NewRechnung>, "patientId", "struct NewRechnung with 4 elements"},
      {refusal<UpdateRechnung>, "", "struct UpdateRechnung with 4 elements"},
      {refusal<NewRechnungsPosition>, "rechnungId", "struct NewRechnungsPosition with 8 elements"},
      {refusal<NewMahnung>, "rechnungId", "struct NewMahnung with 6 elements"},
      {refusal<NewGoaTarif>, "code", "struct NewGoaTarif with 5 elements"},
      {refusal<NewBegruendung>, "text", "struct NewBegruendung with 1 element"},
      {refusal<UpdateTemplate>, "name", "struct UpdateTemplate with 2 elements"},
      {refusal<UpdatePraxisStammdaten>, "praxisname", "struct UpdatePraxisStammdaten with 20 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read("{}"), c.missing.empty() ? "" : "missing field `" + c.missing + "`") << c.description;
    EXPECT_EQ(c.read("[]"), "invalid length 0, expected " + c.description);
  }
}

TEST(RequestRecord, ArrayFormInDeclaredOrder) {
  const auto a = accepted<NewTerminabsage>(R"([7,"patient",false,null])");
  EXPECT_EQ(a, (NewTerminabsage{7, "patient", false, std::nullopt}));

  // Four nulls give the same record as the default one, but the fourth may not be dropped: an
  // optional member can be missing as an object key, not as an array position.
  EXPECT_EQ(accepted<UpdateRechnung>("[null,null,null,null]"), UpdateRechnung{});
  EXPECT_EQ(refusal<UpdateRechnung>("[null,null,null]"),
            "invalid length 3, expected struct UpdateRechnung with 4 elements");
  EXPECT_EQ(accepted<NewBegruendung>(R"(["Erhöhter Zeitaufwand"])").text, "Erhöhter Zeitaufwand");
  EXPECT_EQ(refusal<NewBegruendung>(R"(["a","b"])"), "invalid length 2, expected fewer elements in array");
}

TEST(RequestRecord, PositionAndPracticeDataWithOnlyTheirRequiredFields) {
  const auto pos = accepted<NewRechnungsPosition>(R"({"rechnungId":3,"beschreibung":"","betrag":120})");
  // The order is the declared one, with rechnungId first and betrag sixth. The integer 120 arrives
  // as 120.0, and an empty beschreibung counts as present.
  EXPECT_EQ(pos,
            (NewRechnungsPosition{3, std::nullopt, "", std::nullopt, std::nullopt, 120.0, std::nullopt, std::nullopt}));

  // Thirteen of the twenty members; the seven left out, such as titel and bankBic, read as empty
  // optionals.
  auto stammdaten = Args::parse(R"({"praxisname":"P","inhaber":"I","strasse":"S","plz":"1","ort":"O",
      "defaultSteigerungsfaktor":2,"zahlungsfristTage":14,"mahnfristTage":14,"mahngebuehr1":0,
      "mahngebuehr2":5,"mahngebuehr3":10,"arbeitszeitStart":"08:00","arbeitszeitEnde":"18:00"})");
  const auto s = accepted<UpdatePraxisStammdaten>(stammdaten.dump());
  EXPECT_EQ(s.default_steigerungsfaktor, 2.0);
  EXPECT_EQ(s.titel, std::nullopt);
  EXPECT_EQ(s.bank_bic, std::nullopt);

  stammdaten.erase("mahngebuehr1");
  stammdaten["mahngebuehr_1"] = 0;  // the column's name is no key
  EXPECT_EQ(refusal<UpdatePraxisStammdaten>(stammdaten.dump()), "missing field `mahngebuehr1`");
}
