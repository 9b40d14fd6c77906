/*
 * Makes the patient operations of patienten.hpp callable by name through the catalogue passed in.
 */
#include "commands/areas.hpp"
#include "commands/patienten/patienten.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::patienten {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  // Unqualified names resolve to this namespace, so the working bodies are bound and not their
  // namesakes in patients, which only return an error.
  c.add(define("get_patients", Wrapper, &get_patients, kDb));
  c.add(define("get_patient", Wrapper, &get_patient, kDb, arg<std::int64_t>("id")));
  c.add(define("create_patient", Wrapper, &create_patient, kDb, arg<records::NewPatient>("patient")));
  // Two arguments, listed in the order of the function's parameters: id, then the record.
  c.add(define("update_patient", Wrapper, &update_patient, kDb, arg<std::int64_t>("id"),
               arg<records::NewPatient>("patient")));
  c.add(define("delete_patient", Wrapper, &delete_patient, kDb, arg<std::int64_t>("id")));
  c.add(define("search_patients", Wrapper, &search_patients, kDb, arg<std::string>("query")));
  c.add(define("get_patient_deletion_summary", Wrapper, &get_patient_deletion_summary, kDb, arg<std::int64_t>("id")));
}

}  // namespace velmoran::commands::patienten
