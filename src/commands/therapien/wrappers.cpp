/*
 * Enters the therapy functions in the command catalogue, each under its command name with the
 * database state and its named arguments.
 */
#include "commands/areas.hpp"
#include "commands/therapien/therapien.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::therapien {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_therapien", Wrapper, &get_therapien, kDb));
  c.add(define("get_therapie", Wrapper, &get_therapie, kDb, arg<std::int64_t>("id")));
  c.add(define("get_therapien_by_patient", Wrapper, &get_therapien_by_patient, kDb, arg<std::int64_t>("patientId")));
  c.add(define("create_therapie", Wrapper, &create_therapie, kDb, arg<records::NewTherapie>("therapie")));
  // The id comes before the record, as in update_therapie's parameters; the arguments are matched
  // to the function by position, while their names are what the command's sender uses.
  c.add(define("update_therapie", Wrapper, &update_therapie, kDb, arg<std::int64_t>("id"),
               arg<records::NewTherapie>("therapie")));
  c.add(define("delete_therapie", Wrapper, &delete_therapie, kDb, arg<std::int64_t>("id")));
  c.add(define("get_therapie_deletion_summary", Wrapper, &get_therapie_deletion_summary, kDb, arg<std::int64_t>("id")));
}

}  // namespace velmoran::commands::therapien
