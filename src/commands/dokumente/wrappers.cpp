/*
 * Registers the Dokument functions in the command catalogue under their own names. Each entry ties
 * a name to a function pointer, with kDb in the place of the DatabaseState parameter and one arg
 * for each remaining parameter in the same order.
 */
#include "commands/areas.hpp"
#include "commands/dokumente/dokumente.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::dokumente {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_dokumente", Wrapper, &get_dokumente, kDb));
  c.add(define("get_dokumente_by_patient", Wrapper, &get_dokumente_by_patient, kDb, arg<std::int64_t>("patientId")));
  c.add(define("get_dokument", Wrapper, &get_dokument, kDb, arg<std::int64_t>("id")));
  c.add(define("create_dokument", Wrapper, &create_dokument, kDb, arg<records::NewDokument>("dokument")));
  c.add(define("update_dokument", Wrapper, &update_dokument, kDb, arg<std::int64_t>("id"),
               arg<records::NewDokument>("dokument")));
  c.add(define("delete_dokument", Wrapper, &delete_dokument, kDb, arg<std::int64_t>("id")));
}

}  // namespace velmoran::commands::dokumente
