/*
 * Pins the JSON text that records are written as: key names, member order, number format and null
 * for what is absent. Records are built in memory, turned into a JSON value by json::write and
 * into text by json::dump, then mostly compared as whole strings, so a renamed key or a moved
 * member fails its row. One table covers the record kinds; shorter tests add doubles, lists,
 * optional records and ready-made JSON values. No database or command takes part.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/dump.hpp"
#include "json/write.hpp"
#include "records/billing.hpp"
#include "records/dictation.hpp"
#include "records/documents.hpp"
#include "records/maintenance.hpp"
#include "records/practice.hpp"
#include "records/store.hpp"

using namespace velmoran;
using namespace velmoran::records;

namespace {

template <class T>
std::string line(const T& v) {
  return json::dump(json::write(v));
}

// Used alone and nested inside UeberfaelligeRechnung, so a change here touches two expected texts.
// The members from zahlungsdatum to storniertRechnungId stay unset and come out as null.
Rechnung rechnung() {
  Rechnung r;
  r.id = 4;
  r.patient_id = 1;
  r.patient_name = "Anna Berg";
  r.rechnungsnummer = "2025-0007";
  r.rechnungsdatum = "2025-03-01";
  r.status = "gemahnt";
  return r;
}

// Also used twice: by itself and as the schweigepflicht member of an EinwilligungsStatus. It
// carries a widerrufenAm date, so the rows show that a withdrawn consent is still written in full.
Einwilligung einwilligung() { return {5, 1, "schweigepflicht", "2025-01-10", "2025-02-01", std::nullopt}; }

}  // namespace

// One line per record kind: members in their declared order, every member
// written, absent values as null.
TEST(ResponseRecord, GoldenLines) {
  // Assigned member by member; what is not set here, such as titel, telefon and bankBic, must
  // appear as null in the expected text.
  PraxisStammdaten praxis;
  praxis.id = 1;
  praxis.praxisname = "Praxis Berg";
  praxis.inhaber = "Eva Berg";
  praxis.strasse = "Weg 2";
  praxis.plz = "20095";
  praxis.ort = "Hamburg";
  praxis.bank_iban = "DE00";
  praxis.default_steigerungsfaktor = 2.3;
  praxis.zahlungsfrist_tage = 14;
  praxis.mahnfrist_tage = 14;
  // The fees are written as floating point numbers: 0, 5 and 10 become 0.0, 5.0 and 10.0.
  praxis.mahngebuehr_1 = 0;
  praxis.mahngebuehr_2 = 5;
  praxis.mahngebuehr_3 = 10;
  praxis.arbeitszeit_start = "08:00";
  praxis.arbeitszeit_ende = "18:00";

  // The inner braces hold four values and the 9 is the id, yet id leads in the JSON: the written
  // order is not the order of initialisation. The same object is nested in a Termin row, which
  // must repeat its text exactly.
  const Terminabsage absage{{3, "patient", true, std::nullopt}, 9};
  // got is computed while the table is built, so the records are already serialised when the first
  // comparison runs.
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // Key style depends on the record: Patient or Rechnung use camelCase, while InitDatabaseResult,
  // BackupInfo, DiagnosticsResult and SupportTicketResult keep underscores, as in size_bytes. The
  // infinite betrag of RechnungsPosition comes out as null because JSON has no such number, and
  // the patient's factor 2 becomes 2.0. Image bytes form an array of numbers, GOÄ stays unescaped,
  // and quotes and line ends in the template content are escaped. InitDatabaseResult is given two
  // values; the rest of its text comes from member defaults, null and false.
  const std::vector<Case> cases = {
      {"Patient",
       line(Patient{1, "Anna Berg", "1980-02-03", std::nullopt, "a@b.de", "Hauptstr. 1", "10115", "Berlin", 2}),
       R"({"id":1,"name":"Anna Berg","geburtsdatum":"1980-02-03","telefon":null,"email":"a@b.de","strasse":"Hauptstr. 1","plz":"10115","ort":"Berlin","steigerungsfaktor":2.0})"},
      {"PatientDeletionSummary", line(PatientDeletionSummary{1, 2, 3, 4, 5}),
       R"({"therapienCount":1,"sitzungenCount":2,"rechnungenCount":3,"rechnungenVersendetCount":4,"dokumenteCount":5})"},
      {"Therapie",
       line(Therapie{2, 1, "Anna Berg", "2025-01-01", std::nullopt, "laufend", std::nullopt, 0, "F32.1", std::nullopt}),
       R"({"id":2,"patientId":1,"patientName":"Anna Berg","startDatum":"2025-01-01","endDatum":null,"status":"laufend","geplanteSitzungen":null,"verwendeteSitzungen":0,"diagnoseIcd10":"F32.1","notizen":null})"},
      {"TherapieDeletionSummary", line(TherapieDeletionSummary{6, 6}), R"({"sitzungenCount":6,"termineCount":6})"},
      {"Terminabsage", line(absage),
       R"({"id":9,"terminId":3,"abgesagtVon":"patient","kurzfristig":true,"grund":null})"},
      {"Termin", line(Termin{3, "2025-04-01", "09:00", 50, std::nullopt, absage}),
       R"({"id":3,"datum":"2025-04-01","uhrzeit":"09:00","dauer":50,"notiz":null,"absage":{"id":9,"terminId":3,"abgesagtVon":"patient","kurzfristig":true,"grund":null}})"},
      {"Termin without cancellation", line(Termin{3, "2025-04-01", "09:00", 50, "x", std::nullopt}),
       R"({"id":3,"datum":"2025-04-01","uhrzeit":"09:00","dauer":50,"notiz":"x","absage":null})"},
      {"Sitzung", line(Sitzung{7, 3, 2, 1, "Anna Berg", "2025-04-01", "09:00", "870", std::nullopt, false}),
       R"({"id":7,"terminId":3,"therapieId":2,"patientId":1,"patientName":"Anna Berg","datum":"2025-04-01","uhrzeit":"09:00","goaCode":"870","dokumentation":null,"istAbgerechnet":false})"},
      {"SitzungRechnungInfo", line(SitzungRechnungInfo{4, "ENTWURF-4", "entwurf", 11}),
       R"({"rechnungId":4,"rechnungsnummer":"ENTWURF-4","status":"entwurf","positionId":11})"},
      {"Einwilligung", line(einwilligung()),
       R"({"id":5,"patientId":1,"typ":"schweigepflicht","erteiltAm":"2025-01-10","widerrufenAm":"2025-02-01","notizen":null})"},
      {"EinwilligungsStatus",
       line(EinwilligungsStatus{std::nullopt, einwilligung(), std::nullopt, std::nullopt, std::nullopt}),
       R"({"dsgvoBasis":null,"schweigepflicht":{"id":5,"patientId":1,"typ":"schweigepflicht","erteiltAm":"2025-01-10","widerrufenAm":"2025-02-01","notizen":null},"kontaktEmail":null,"kontaktTelefon":null,"videotelefonie":null})"},
      {"EinwilligungsStatus without consents", line(EinwilligungsStatus{}),
       R"({"dsgvoBasis":null,"schweigepflicht":null,"kontaktEmail":null,"kontaktTelefon":null,"videotelefonie":null})"},
      {"Dokument", line(Dokument{8, 1, "Anna Berg", std::nullopt, "Befund", std::nullopt, "2025-05-05", "entwurf"}),
       R"({"id":8,"patientId":1,"patientName":"Anna Berg","empfaenger":null,"betreff":"Befund","inhalt":null,"datum":"2025-05-05","status":"entwurf"})"},
      {"Rechnung", line(rechnung()),
       R"({"id":4,"patientId":1,"patientName":"Anna Berg","rechnungsnummer":"2025-0007","rechnungsdatum":"2025-03-01","status":"gemahnt","zahlungsdatum":null,"notizen":null,"diagnoseText":null,"storniertRechnungId":null})"},
      {"RechnungsPosition",
       line(RechnungsPosition{
           {4, std::nullopt, "GOÄ 870", std::nullopt, 2.3, std::numeric_limits<double>::infinity(), std::nullopt, 2},
           11}),
       R"({"id":11,"rechnungId":4,"sitzungId":null,"beschreibung":"GOÄ 870","einzelbetrag":null,"steigerungsfaktor":2.3,"betrag":null,"begruendungText":null,"begruendungId":2})"},
      {"UeberfaelligeRechnung", line(UeberfaelligeRechnung{rechnung(), 2, 30, "2025-03-20", 100.5}),
       R"({"rechnung":{"id":4,"patientId":1,"patientName":"Anna Berg","rechnungsnummer":"2025-0007","rechnungsdatum":"2025-03-01","status":"gemahnt","zahlungsdatum":null,"notizen":null,"diagnoseText":null,"storniertRechnungId":null},"naechsteMahnstufe":2,"tageUeberfaellig":30,"letztesMahndatum":"2025-03-20","offenerBetrag":100.5})"},
      {"Mahnung", line(Mahnung{12, 4, 1, "2025-03-20", "2025-04-03", 0, std::nullopt, "2025-0007", "Anna Berg", 100.5}),
       R"({"id":12,"rechnungId":4,"mahnstufe":1,"mahndatum":"2025-03-20","faelligBis":"2025-04-03","mahngebuehr":0.0,"notizen":null,"rechnungsnummer":"2025-0007","patientName":"Anna Berg","rechnungsBetrag":100.5})"},
      {"GoaTarif", line(GoaTarif{{"870", "Verhaltenstherapie", 750, "2024-01-01", std::nullopt}, 13}),
       R"({"id":13,"code":"870","beschreibung":"Verhaltenstherapie","punktzahl":750,"gueltigAb":"2024-01-01","gueltigBis":null})"},
      {"Begruendung", line(Begruendung{{"Erhöhter Zeitaufwand"}, 14}), R"({"id":14,"text":"Erhöhter Zeitaufwand"})"},
      {"Template", line(Template{{"Rechnung", "#set page(\"a4\")\r\n"}, 15}),
       R"({"id":15,"name":"Rechnung","content":"#set page(\"a4\")\r\n"})"},
      {"PraxisStammdaten", line(praxis),
       R"({"id":1,"praxisname":"Praxis Berg","inhaber":"Eva Berg","titel":null,"strasse":"Weg 2","plz":"20095","ort":"Hamburg","telefon":null,"email":null,"steuernummer":null,"bankName":null,"bankIban":"DE00","bankBic":null,"defaultSteigerungsfaktor":2.3,"zahlungsfristTage":14,"mahnfristTage":14,"mahngebuehr1":0.0,"mahngebuehr2":5.0,"mahngebuehr3":10.0,"arbeitszeitStart":"08:00","arbeitszeitEnde":"18:00"})"},
      {"PraxisLogo", line(PraxisLogo{{137, 80, 0, 255}, "image/png", "logo.png"}),
       R"({"imageData":[137,80,0,255],"mimeType":"image/png","filename":"logo.png"})"},
      {"AuditLog", line(AuditLog{16, "2025-03-01 10:00:00", "UPDATE", "patients", 1, "name", "A", std::nullopt}),
       R"({"id":16,"timestamp":"2025-03-01 10:00:00","action":"UPDATE","tableName":"patients","recordId":1,"fieldName":"name","oldValue":"A","newValue":null})"},
      {"InitDatabaseResult", line(InitDatabaseResult{"Database unlocked successfully", std::nullopt}),
       R"({"message":"Database unlocked successfully","recovery_code":null,"missing_invoice_numbers":null,"restored_numbers_unknown":false})"},
      {"BackupInfo",
       line(BackupInfo{"velmoran-backup-2025-03-01-10-00-00.zip", "/b/x.zip", 4096, "2025-03-01 10:00:00"}),
       R"({"filename":"velmoran-backup-2025-03-01-10-00-00.zip","path":"/b/x.zip","size_bytes":4096,"created_at":"2025-03-01 10:00:00"})"},
      {"DiagnosticsResult", line(DiagnosticsResult{"d.zip", "/d/d.zip", 10}),
       R"({"filename":"d.zip","path":"/d/d.zip","size_bytes":10})"},
      {"SupportTicketResult", line(SupportTicketResult{42, "Ticket #42 erstellt"}),
       R"({"ticket_id":42,"message":"Ticket #42 erstellt"})"},
      {"TranscriptionUpdate", line(TranscriptionUpdate{"Guten Tag.", ""}),
       R"({"confirmed":"Guten Tag.","pending":""})"},
  };
  // An EXPECT, so one wrong row does not hide the others; the name tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(ResponseRecord, DoublesShortestAndNonFiniteAsNull) {
  RechnungsPosition p;
  // NaN has no JSON form. It is null already in the value that json::write returns, before any
  // text is made, as the is_null check below sees.
  p.einzelbetrag = std::nan("");
  p.steigerungsfaktor = 2.0;
  // The sum of these two doubles is not the double nearest to 0.3. The shortest text that reads
  // back to exactly the same value needs seventeen digits, 0.30000000000000004; a rounded 0.3
  // would read back as another number.
  p.betrag = 0.1 + 0.2;
  const auto v = json::write(p);
  EXPECT_TRUE(v["einzelbetrag"].is_null());
  EXPECT_EQ(json::dump(v["steigerungsfaktor"]), "2.0");
  EXPECT_EQ(json::dump(v["betrag"]), "0.30000000000000004");
}

TEST(ResponseRecord, ListsAndOptionalRecords) {
  EXPECT_EQ(json::dump(json::write(std::vector<Begruendung>{{{"a"}, 1}, {{"b"}, 2}})),
            R"([{"id":1,"text":"a"},{"id":2,"text":"b"}])");
  // A list without entries is an empty array, whereas an absent record is null, so a reader can
  // tell the two apart.
  EXPECT_EQ(json::dump(json::write(std::vector<Begruendung>{})), "[]");
  EXPECT_EQ(json::dump(json::write(std::optional<Template>{})), "null");
  // Angle brackets and the slash in plain strings are not escaped.
  EXPECT_EQ(json::dump(json::write(std::vector<std::string>{"<svg/>", "<svg/>"})), R"(["<svg/>","<svg/>"])");
}

TEST(ResponseRecord, JsonValueOfABodyKeepsKeyOrder) {
  // A body builds {"byType":[{"goa_code":…,"count":…}]} in whatever order; keys come out sorted.
  nlohmann::json stats = {{"byType", nlohmann::json::array({{{"goa_code", "870"}, {"count", 2}}})}};
  // nlohmann::json keeps objects in a std::map by default, so count already precedes goa_code
  // before json::write sees the value, although it was listed second. Records behave differently:
  // their members keep the declared order, which is not alphabetical.
  EXPECT_EQ(json::dump(json::write(stats)), R"({"byType":[{"count":2,"goa_code":"870"}]})");
}
