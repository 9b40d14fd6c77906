/*
 * Registers the document commands in the catalogue, binding each command name to the function that
 * does the work and to the named arguments it takes.
 */
#include "commands/areas.hpp"
#include "commands/pdf/dokument/dokument.hpp"
#include "commands/pdf/mahnung/mahnung.hpp"
#include "commands/pdf/patientenakte/patientenakte.hpp"
#include "commands/pdf/rechnung/rechnung.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::pdf {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  // The entries after the function follow its parameter order: the database first, then the id.
  c.add(
      define("generate_rechnung_svg", Wrapper, &rechnung::generate_rechnung_svg, kDb, arg<std::int64_t>("rechnungId")));
  // The export functions take the application before the database, so kApp precedes kDb. The
  // argument names are part of the command's interface: renaming one here means changing its
  // callers as well.
  c.add(define("export_rechnung_pdf", Wrapper, &rechnung::export_rechnung_pdf, kApp, kDb,
               arg<std::int64_t>("rechnungId"), arg<std::string>("rechnungsnummer")));
  c.add(define("generate_mahnung_svg", Wrapper, &mahnung::generate_mahnung_svg, kDb, arg<std::int64_t>("mahnungId")));
  c.add(define("export_mahnung_pdf", Wrapper, &mahnung::export_mahnung_pdf, kApp, kDb, arg<std::int64_t>("mahnungId")));
  c.add(
      define("generate_dokument_svg", Wrapper, &dokument::generate_dokument_svg, kDb, arg<std::int64_t>("dokumentId")));
  c.add(define("export_dokument_pdf", Wrapper, &dokument::export_dokument_pdf, kApp, kDb,
               arg<std::int64_t>("dokumentId")));
  c.add(define("export_patient_pdf", Wrapper, &patientenakte::export_patient_pdf, kApp, kDb,
               arg<std::int64_t>("patientId")));
  c.add(define("export_patient_json", Wrapper, &patientenakte::export_patient_json, kApp, kDb,
               arg<std::int64_t>("patientId")));
}

}  // namespace velmoran::commands::pdf
