/*
 * Registers the consent commands in the catalogue under the names of their functions. kDb fills
 * the DatabaseState parameter, and the args follow in parameter order, with camel-case names such
 * as "patientId" for patient_id and "widerrufenAm" for widerrufen_am.
 */
#include "commands/areas.hpp"
#include "commands/einwilligungen/einwilligungen.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::einwilligungen {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_einwilligungen_by_patient", Wrapper, &get_einwilligungen_by_patient, kDb,
               arg<std::int64_t>("patientId")));
  c.add(define("get_einwilligungs_status", Wrapper, &get_einwilligungs_status, kDb, arg<std::int64_t>("patientId")));
  c.add(
      define("upsert_einwilligung", Wrapper, &upsert_einwilligung, kDb, arg<records::NewEinwilligung>("einwilligung")));
  c.add(define("widerrufe_einwilligung", Wrapper, &widerrufe_einwilligung, kDb, arg<std::int64_t>("patientId"),
               arg<std::string>("typ"), arg<std::string>("widerrufenAm")));
  c.add(define("delete_einwilligung", Wrapper, &delete_einwilligung, kDb, arg<std::int64_t>("patientId"),
               arg<std::string>("typ")));
}

}  // namespace velmoran::commands::einwilligungen
