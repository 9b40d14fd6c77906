// The patient record exports through the harness: a real encrypted database filled
// through the commands, the real typesetter, files in the home's Documents folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/documents.hpp"
#include "helpers/fixed_now.hpp"
#include "helpers/typeset.hpp"
#include "helpers/store.hpp"
#include "helpers/practice.hpp"

namespace velmoran::test {
namespace {

namespace fs = std::filesystem;
namespace t = velmoran::typeset::test;
using practice::local_date;
using practice::rejected;
using json = nlohmann::ordered_json;

// Exports patient records as JSON and PDF and checks the files, their content, the audit rows and
// the log. The data is built through the same commands a user's actions would run, so later calls
// rely on the ids that earlier ones produce, and the exports are appended to that list to share
// one unlocked run. One test covers complete and empty records under a pinned clock; the other
// covers unknown patients, a broken template and a missing one. Together they pin that a read is
// audited when the patient and template were found, whether or not typesetting then succeeds.
constexpr const char* kAktePatient = "Müller, Anna/B.";
// Holds a line break, quotes, a backslash, markup and a real placeholder name, so that both JSON
// escaping and literal printing in the PDF are put to the test.
const std::string kNotes = "Zeile 1\n\"zitiert\" \\ #x *y* {{EXPORT_DATUM}}";

// Reads bytes unchanged, since the checks look at exact line breaks. A file that cannot be opened
// yields an empty string, which then fails the checks on its content.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Appointments get their ids in the order of these calls, and the sessions refer to them by those
// numbers.
std::string termin(const char* datum, const char* uhrzeit) {
  return call("create_termin", {{"termin", {{"datum", datum}, {"uhrzeit", uhrzeit}}}});
}
std::string sitzung(int termin_id, int therapie_id, const char* code, const json& doku) {
  json s = {{"terminId", termin_id}, {"therapieId", therapie_id}, {"goaCode", code}};
  // A null leaves the key out of the call altogether, while an empty string is sent. The export
  // has to keep the two apart, as null and "".
  if (!doku.is_null()) s["dokumentation"] = doku;
  return call("create_sitzung", {{"sitzung", s}});
}

// Patient 1 (telephone and e-mail): therapy 1 running since 2024-05-01 with 5
// planned and no sessions; therapy 3 ended, with notes, an empty diagnosis and three
// sessions. Invoices: 1 sent and cancelled (100.55, its cancellation invoice 2
// negative), 3 a draft without positions. Patient 2: nothing (its therapy deleted).
std::vector<std::string> seed_calls() {
  // The order of the calls fixes every id. Creating a patient also creates a therapy, so the two
  // patients take therapies 1 and 2 and the one created explicitly becomes 3. Cancelling invoice 1
  // creates invoice 2, which makes the later draft number 3. The appointments are created latest
  // first, so the export has to sort the sessions itself.
  json p1 = new_patient(kAktePatient);
  p1["telefon"] = "030 123";
  p1["email"] = "anna@example.org";
  return {
      call("save_praxis_stammdaten", {{"stammdaten", praxis()}}),
      call("create_patient", {{"patient", p1}}),
      create_patient("Leer Zwei"),
      call("delete_therapie", {{"id", 2}}),
      call("update_therapie", {{"id", 1},
                               {"therapie",
                                {{"patientId", 1},
                                 {"startDatum", "2024-05-01"},
                                 {"status", "laufend"},
                                 {"geplanteSitzungen", 5},
                                 {"notizen", ""}}}}),
      call("create_therapie", {{"therapie",
                                {{"patientId", 1},
                                 {"startDatum", "2023-01-10"},
                                 {"endDatum", "2023-12-20"},
                                 {"status", "beendet"},
                                 {"geplanteSitzungen", 10},
                                 {"diagnoseIcd10", ""},
                                 {"notizen", kNotes}}}}),
      termin("2023-03-01", "10:00"),
      termin("2023-02-01", "09:00"),
      termin("2023-02-01", "08:00"),
      sitzung(1, 3, "801", "Gespräch *wichtig*"),
      sitzung(2, 3, "870", nullptr),
      sitzung(3, 3, "870", ""),
      call("create_rechnung", {{"rechnung", {{"patientId", 1}, {"rechnungsdatum", "2024-06-01"}}}}),
      call("create_rechnungs_position", {{"position",
                                          {{"rechnungId", 1},
                                           {"sitzungId", 2},
                                           {"beschreibung", "GOÄ 870"},
                                           {"einzelbetrag", 43.72},
                                           {"steigerungsfaktor", 2.3},
                                           {"betrag", 100.55}}}}),
      call("send_rechnung", {{"id", 1}}),
      call("change_rechnung_status", {{"id", 1}, {"newStatus", "storniert"}}),
      call("create_rechnung", {{"rechnung", {{"patientId", 1}, {"rechnungsdatum", "2024-01-05"}}}}),
  };
}

// Counts whole lines that are identical, so an audit row with any other field filled in would not
// be counted.
std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(PatientenakteCommands, JsonAndPdfOfARecord) {
  // The invoice of 1 June 2024 is issued that day.
  const auto now = velmoran::test::fixed_now("2024-06-01T10:00:00");
  TempHome home;
  auto calls = seed_calls();
  // Marks where the exports begin: n and n + 1 are the JSON and PDF of patient 1, n + 2 and n + 3
  // those of patient 2, and n + 4 the repeated JSON.
  const std::size_t n = calls.size();
  for (int id : {1, 2}) {
    calls.push_back(call("export_patient_json", {{"patientId", id}}));
    calls.push_back(call("export_patient_pdf", {{"patientId", id}}));
  }
  calls.push_back(call("export_patient_json", {{"patientId", 1}}));  // same day: replaces the file
  const std::string date = "2024-06-01";                             // the program's day names the files
  const auto r = run_unlocked(home, calls);
  ASSERT_EQ(r.size(), calls.size());
  // Seeding is asserted first, because a failed step would shift the ids and make later failures
  // misleading.
  for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(r[i].ok) << i << ": " << r[i].text;
  for (std::size_t i = n; i < r.size(); ++i) ASSERT_TRUE(r[i].ok) << i << ": " << r[i].text;

  const fs::path dir = home.path() / "Documents" / "Velmoran" / "Patientenakten";
  // The comma, slash and dot of the name each become an underscore, while the umlaut and the space
  // stay. The double underscore is the replaced final dot followed by the separator before the
  // date.
  const std::string stem1 = "Patientenakte_Müller_ Anna_B__" + date, stem2 = "Patientenakte_Leer Zwei_" + date;
  EXPECT_EQ(r[n].value, (dir / (stem1 + ".json")).string());
  EXPECT_EQ(r[n + 1].value, (dir / (stem1 + ".pdf")).string());
  EXPECT_EQ(r[n + 2].value, (dir / (stem2 + ".json")).string());
  EXPECT_EQ(r[n + 3].value, (dir / (stem2 + ".pdf")).string());
  EXPECT_EQ(r[n + 4].value, r[n].value);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  // Five exports leave four files, because the repeated JSON went to the same name.
  EXPECT_EQ(files, (std::vector<std::string>{stem2 + ".json", stem2 + ".pdf", stem1 + ".json", stem1 + ".pdf"}));

  // JSON: members in order, values as stored, nulls written.
  const std::string text = read_file(dir / (stem1 + ".json"));
  EXPECT_TRUE(text.starts_with("{\n  \"exportDatum\": \"2024-06-01T10:00:00\",\n")) << text;
  EXPECT_TRUE(text.ends_with("\n}"));
  // Checked in the raw text, because after parsing 0 and 0.0 compare equal and the written form
  // would no longer show.
  EXPECT_NE(text.find("\"gesamtbetrag\": 0.0,\n"), std::string::npos);
  EXPECT_NE(text.find("\"gesamtbetrag\": -100.55,\n"), std::string::npos);
  const json doc = json::parse(text);
  // The ordered JSON type keeps members as they stand in the file, so this list checks their order
  // as well as their names. The object comparisons below are sensitive to order for the same
  // reason.
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"exportDatum", "exportFormatVersion", "patient", "therapien", "rechnungen"}));
  EXPECT_EQ(doc["exportFormatVersion"], "1.0");
  EXPECT_EQ(doc["patient"], json::parse(R"({"name":"Müller, Anna/B.","geburtsdatum":"1980-04-01","telefon":"030 123",
      "email":"anna@example.org","strasse":"Lindenweg 3","plz":"10115","ort":"Berlin"})"));
  ASSERT_EQ(doc["therapien"].size(), 2u);
  // The running therapy has no end date or diagnosis, which appear as null, whereas its empty note
  // stays an empty string.
  EXPECT_EQ(doc["therapien"][0], json::parse(R"({"startDatum":"2024-05-01","endDatum":null,"status":"laufend",
      "geplanteSitzungen":5,"diagnoseIcd10":null,"notizen":"","sitzungen":[]})"));
  // Sessions are sorted by date and then time, so they appear in the reverse of their creation:
  // appointment 3 at 08:00, 2 at 09:00, then 1 in March.
  json old = json::parse(R"({"startDatum":"2023-01-10","endDatum":"2023-12-20","status":"beendet",
      "geplanteSitzungen":10,"diagnoseIcd10":"","notizen":null,"sitzungen":[
      {"datum":"2023-02-01","uhrzeit":"08:00","goaCode":"870","dokumentation":""},
      {"datum":"2023-02-01","uhrzeit":"09:00","goaCode":"870","dokumentation":null},
      {"datum":"2023-03-01","uhrzeit":"10:00","goaCode":"801","dokumentation":"Gespräch *wichtig*"}]})");
  // The null in the literal reserves the member's place. Assigning to the existing key keeps its
  // position, which the ordered comparison needs.
  old["notizen"] = kNotes;
  EXPECT_EQ(doc["therapien"][1], old);
  // Two invoices were created by call; the third is the one that cancelling produced.
  ASSERT_EQ(doc["rechnungen"].size(), 3u);
  // The invoice and its cancellation invoice are both dated the day they were
  // made (1 June), before the older draft.
  EXPECT_EQ(doc["rechnungen"][0]["rechnungsdatum"], "2024-06-01");
  EXPECT_EQ(doc["rechnungen"][0]["status"], "storniert");
  EXPECT_EQ(doc["rechnungen"][0]["gesamtbetrag"], 100.55);
  EXPECT_EQ(doc["rechnungen"][1]["rechnungsdatum"], "2024-06-01");
  EXPECT_EQ(doc["rechnungen"][1]["gesamtbetrag"], -100.55);
  EXPECT_EQ(doc["rechnungen"][2]["status"], "entwurf");
  EXPECT_EQ(doc["rechnungen"][2]["gesamtbetrag"], 0.0);
  // The cancellation invoice names the invoice it cancels, in a key of its own.
  const std::string cancelled = doc["rechnungen"][0]["rechnungsnummer"];
  // The number is taken from the export itself, so the test does not depend on how invoice numbers
  // are assigned.
  EXPECT_EQ(doc["rechnungen"][1]["storniertRechnungsnummer"], cancelled);
  EXPECT_EQ(doc["rechnungen"][0]["storniertRechnungsnummer"], nullptr);
  EXPECT_EQ(doc["rechnungen"][2]["storniertRechnungsnummer"], nullptr);

  const std::string empty = read_file(dir / (stem2 + ".json"));
  // A patient without therapies or invoices still gets both lists, empty, as the last members.
  EXPECT_NE(empty.find("\n  \"therapien\": [],\n  \"rechnungen\": []\n}"), std::string::npos) << empty;
  EXPECT_NE(empty.find("\"telefon\": null,\n    \"email\": null,"), std::string::npos);

  // PDF: every stored value typeset as it is, dates as stored.
  const std::string pdf = t::run_tool("/usr/bin/pdftotext", {(dir / (stem1 + ".pdf")).string(), "-"});
  // The notes must print their backslash, stars and placeholder name literally. The used sessions
  // are counted per therapy, 3 of 10 and 0 of 5. The negative amount carries the typographic minus
  // sign U+2212 here, whereas the JSON has a plain hyphen.
  for (const std::string& want :
       {std::string("Praxis am See"), std::string("Export gem. Art. 15 DSGVO"), std::string(kAktePatient),
        std::string("Telefon: 030 123"), std::string("E-Mail: anna@example.org"), std::string("Therapie ab 2023-01-10"),
        std::string("beendet (beendet: 2023-12-20)"), std::string("Geplante Sitzungen: 10 (verwendet: 3)"),
        std::string("Geplante Sitzungen: 5 (verwendet: 0)"), std::string("\"zitiert\" \\ #x *y* {{EXPORT_DATUM}}"),
        std::string("Gespräch *wichtig*"), std::string("100.55€"), std::string("\u2212100.55€"), std::string("0.00€"),
        std::string("2024-01-05"), std::string("Storno zu " + cancelled), std::string("Exportiert am ")})
    EXPECT_NE(pdf.find(want), std::string::npos) << want << "\n" << pdf;
  // An empty note prints no line: only the ended therapy has one.
  EXPECT_NE(pdf.find("Notizen:"), std::string::npos);
  // Starts one character past the first hit, so only a second occurrence could be found.
  EXPECT_EQ(pdf.find("Notizen:", pdf.find("Notizen:") + 1), std::string::npos);
  // The newest therapy comes first, while the sessions inside a therapy run from oldest to newest.
  EXPECT_LT(pdf.find("Therapie ab 2024-05-01"), pdf.find("Therapie ab 2023-01-10"));
  EXPECT_LT(pdf.find("08:00"), pdf.find("09:00"));
  const std::string pdf2 = t::run_tool("/usr/bin/pdftotext", {(dir / (stem2 + ".pdf")).string(), "-"});
  EXPECT_NE(pdf2.find("Keine Therapien vorhanden."), std::string::npos) << pdf2;
  EXPECT_NE(pdf2.find("Keine Rechnungen vorhanden."), std::string::npos);
  // No logo was uploaded in this test, so the PDF must contain no image.
  EXPECT_EQ(t::run_tool("/usr/bin/pdfimages", {"-list", (dir / (stem1 + ".pdf")).string()}).find(" image "),
            std::string::npos);

  // One READ row per export.
  Store s(home);
  const auto audit = s.audit();
  // Patient 1 was exported three times, as JSON, PDF and JSON again; replacing a file still counts
  // as a read of its own. Patient 2 was exported twice.
  EXPECT_EQ(count_of(audit, "READ|patients|1|NULL|NULL|NULL"), 3u);
  EXPECT_EQ(count_of(audit, "READ|patients|2|NULL|NULL|NULL"), 2u);

  const std::string log = log_text(home);
  EXPECT_NE(log.find("Patient file JSON exported for patient id=1 in "), std::string::npos) << log;
  EXPECT_NE(log.find("Patient file PDF exported for patient id=2 in "), std::string::npos);
  // Log lines name the patient by id only, so neither name may appear.
  EXPECT_EQ(log.find("Müller"), std::string::npos);
  EXPECT_EQ(log.find("Leer Zwei"), std::string::npos);
}

// Only a record that exists is recorded as read, even when its typesetting fails.
TEST(PatientenakteCommands, FailedExportsRecordOnlyRealReads) {
  TempHome home;
  // The unknown id is tried while the built-in template is still in place, so that the refusal is
  // about the patient. The broken template is saved only afterwards, just before the export it has
  // to spoil.
  const auto r = run_unlocked(
      home,
      {create_patient("Anna"), call("export_patient_json", {{"patientId", 99}}),
       call("export_patient_pdf", {{"patientId", 99}}),
       call("save_template", {{"template", {{"name", "Patientenakte"}, {"content", "#let x = (\n{{PATIENT_INFO}}"}}}}),
       call("export_patient_pdf", {{"patientId", 1}})});
  ASSERT_TRUE(r[0].ok) << r[0].text;
  EXPECT_TRUE(rejected(r[1], "Internal", "Patient nicht gefunden: Query returned no rows"));
  EXPECT_TRUE(rejected(r[2], "Internal", "Patient nicht gefunden: Query returned no rows"));
  ASSERT_TRUE(r[3].ok) << r[3].text;
  // The error type is looked up only once the call is known to have failed.
  ASSERT_FALSE(r[4].ok);
  EXPECT_EQ(r[4].value["type"], "PdfGeneration") << r[4].text;

  {
    // The inner block ends the life of this store before the harness runs on the same home again.
    Store s(home);
    // The failed typesetting has still recorded the read; the unknown id has not.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_logs WHERE action = 'READ'"), 1);
    // Together with the total of one above, this shows that the single row belongs to patient 1
    // and none to 99.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_logs WHERE action = 'READ' AND record_id = 1"), 1);
    // The unlock seeds missing built-in templates again; keep this one away.
    s.exec("DELETE FROM templates WHERE name = 'Patientenakte'");
    // The trigger stops only inserts, so the existing row has to be deleted as well. RAISE(IGNORE)
    // skips the insert without an error, which lets the unlock go through.
    s.exec(
        "CREATE TRIGGER keep_akte_away BEFORE INSERT ON templates WHEN NEW.name = 'Patientenakte' "
        "BEGIN SELECT RAISE(IGNORE); END");
  }
  const auto gone = run_unlocked(
      home, {call("export_patient_json", {{"patientId", 1}}), call("export_patient_pdf", {{"patientId", 1}})});
  // The JSON export is refused too, although it typesets nothing, because it also reads the
  // template first.
  for (const auto& reply : gone)
    EXPECT_TRUE(rejected(reply, "Internal", "Template 'Patientenakte' nicht gefunden: Query returned no rows"));
  // Still the one row from the failed typesetting: without a template, the export stops before a
  // read is recorded.
  EXPECT_EQ(Store(home).count("SELECT COUNT(*) FROM audit_logs WHERE action = 'READ'"), 1);
  // Covers both runs: neither an unknown patient, a failed typesetting nor a missing template may
  // even create the folder.
  EXPECT_FALSE(fs::exists(home.path() / "Documents" / "Velmoran" / "Patientenakten"));
  // The success messages for JSON and PDF both begin with these words, so one search rules out
  // both.
  EXPECT_EQ(log_text(home).find("Patient file"), std::string::npos);
}

}  // namespace
}  // namespace velmoran::test
