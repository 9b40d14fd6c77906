// Each document's export when its template cannot be typeset or is missing: a
// clear error, no file in the document's folder, nothing left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "helpers/practice.hpp"
#include "helpers/store.hpp"

namespace velmoran::test {
namespace {

namespace fs = std::filesystem;
using practice::rejected;

struct ExportFailure {
  std::string document;
  // Puts record 1 (and what it needs) into the database.
  std::function<void(const TempHome&)> seed;
  std::string template_name;
  // Calls that typeset the template: refused with the compiler's error when it is broken.
  std::vector<std::string> typeset;
  // Calls that read the template first: refused when it is missing.
  std::vector<std::string> need_template;
  // Calls that still succeed while the template is broken or missing.
  std::vector<std::string> unaffected;
  std::string folder;  // below Documents/Velmoran
  // What the log holds after a failed compilation (its elapsed time), or what it must not.
  std::string logged_after_failure;
  std::string never_logged;
};

std::string save_template(const std::string& name, const std::string& content) {
  return call("save_template", {{"template", {{"name", name}, {"content", content}}}});
}

// A record in the store's own connection, between harness runs.
void exec(const TempHome& home, const std::string& sql) { Store(home).exec(sql); }

const std::vector<ExportFailure>& cases() {
  static const std::vector<ExportFailure> rows = {
      {"invoice",
       [](const TempHome& home) {
         practice::seed_practice(home, {"Anna"}, {{1, "2024-01-12", "10:00", "870"}});
         exec(home,
              "INSERT INTO rechnungen (id, patient_id, rechnungsnummer, rechnungsdatum, status) "
              "VALUES (1, 1, '2024-0001', '2024-01-15', 'versendet')");
       },
       "Rechnung",
       {call("export_rechnung_pdf", {{"rechnungId", 1}, {"rechnungsnummer", "2024-0001"}}),
        call("generate_rechnung_svg", {{"rechnungId", 1}})},
       {call("export_rechnung_pdf", {{"rechnungId", 1}, {"rechnungsnummer", "2024-0001"}}),
        call("generate_rechnung_svg", {{"rechnungId", 1}})},
       {},
       "Rechnungen",
       "PDF generated for invoice id=1, number=2024-0001 in ",
       ""},
      {"dunning letter",
       [](const TempHome& home) {
         practice::seed_practice(home, {"Anna"});
         exec(home,
              "INSERT INTO rechnungen (id, patient_id, rechnungsnummer, rechnungsdatum, status) "
              "VALUES (1, 1, '2024-0001', '2024-01-15', 'versendet')");
         exec(home,
              "INSERT INTO mahnungen (id, rechnung_id, mahnstufe, mahndatum, faellig_bis, mahngebuehr) VALUES "
              "(1, 1, 2, '2024-03-15', '2024-03-29', 5.0), (2, 1, 1, '2024-03-01', '2024-03-15', 0.0)");
       },
       "Mahnung2",
       {call("export_mahnung_pdf", {{"mahnungId", 1}}), call("generate_mahnung_svg", {{"mahnungId", 1}})},
       {call("export_mahnung_pdf", {{"mahnungId", 1}}), call("generate_mahnung_svg", {{"mahnungId", 1}})},
       // Each level has its own template: the others still render.
       {call("generate_mahnung_svg", {{"mahnungId", 2}})},
       "Mahnungen",
       "PDF generated for mahnung id=1, stufe=2 in ",
       ""},
      {"letter",
       [](const TempHome& home) {
         practice::seed_practice(home, {"Anna"});
         exec(home, "INSERT INTO dokumente (id, patient_id, betreff, datum) VALUES (1, 1, 'B', '2024-03-05')");
       },
       "Dokument",
       {call("export_dokument_pdf", {{"dokumentId", 1}}), call("generate_dokument_svg", {{"dokumentId", 1}})},
       // The template is read before the letter: an unknown id reports the missing template.
       {call("export_dokument_pdf", {{"dokumentId", 1}}), call("generate_dokument_svg", {{"dokumentId", 999}})},
       {},
       "Dokumente",
       "",
       ""},
      {"patient record",
       [](const TempHome& home) { ASSERT_TRUE(run_unlocked(home, {create_patient("Anna")})[0].ok); },
       "Patientenakte",
       {call("export_patient_pdf", {{"patientId", 1}})},
       {call("export_patient_pdf", {{"patientId", 1}}), call("export_patient_json", {{"patientId", 1}})},
       {},
       "Patientenakten",
       "",
       "Patient file"},
  };
  return rows;
}

TEST(ExportFailures, BrokenOrMissingTemplateWritesNoFile) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.document);
    TempHome home;
    c.seed(home);

    // A template the typesetter refuses.
    std::vector<std::string> calls = {save_template(c.template_name, "#let x = (\n{{PATIENT_INFO}}")};
    calls.insert(calls.end(), c.typeset.begin(), c.typeset.end());
    calls.insert(calls.end(), c.unaffected.begin(), c.unaffected.end());
    auto r = run_unlocked(home, calls);
    ASSERT_EQ(r.size(), calls.size());
    ASSERT_TRUE(r[0].ok) << r[0].text;
    for (std::size_t i = 1; i <= c.typeset.size(); ++i) {
      ASSERT_FALSE(r[i].ok) << calls[i];
      EXPECT_EQ(r[i].value["type"], "PdfGeneration") << calls[i] << " -> " << r[i].text;
      EXPECT_TRUE(r[i].value["details"].get<std::string>().starts_with("Fehler beim Kompilieren des Typst-Dokuments: "))
          << r[i].text;
    }
    for (std::size_t i = 1 + c.typeset.size(); i < r.size(); ++i)
      EXPECT_TRUE(r[i].ok) << calls[i] << " -> " << r[i].text;

    // No template at all (the unlock puts missing built-in templates back; the trigger keeps this one away).
    exec(home, "DELETE FROM templates WHERE name = '" + c.template_name + "'");
    exec(home, "CREATE TRIGGER keep_away BEFORE INSERT ON templates WHEN NEW.name = '" + c.template_name +
                   "' BEGIN SELECT RAISE(IGNORE); END");
    calls = c.need_template;
    calls.insert(calls.end(), c.unaffected.begin(), c.unaffected.end());
    r = run_unlocked(home, calls);
    ASSERT_EQ(r.size(), calls.size());
    for (std::size_t i = 0; i < c.need_template.size(); ++i)
      EXPECT_TRUE(
          rejected(r[i], "Internal", "Template '" + c.template_name + "' nicht gefunden: Query returned no rows"))
          << calls[i];
    for (std::size_t i = c.need_template.size(); i < r.size(); ++i)
      EXPECT_TRUE(r[i].ok) << calls[i] << " -> " << r[i].text;

    EXPECT_FALSE(fs::exists(home.path() / "Documents" / "Velmoran" / c.folder));
    const std::string log = log_text(home);
    if (!c.logged_after_failure.empty()) {
      EXPECT_NE(log.find(c.logged_after_failure), std::string::npos) << log;
    }
    if (!c.never_logged.empty()) {
      EXPECT_EQ(log.find(c.never_logged), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace velmoran::test
