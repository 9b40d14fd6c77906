#include "commands/areas.hpp"
#include "commands/dokumente/dokumente.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::dokumente {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum app::RunKind;
  c.push_back(define("get_dokumente", Wrapper, &get_dokumente, kDb));
  c.push_back(
      define("get_dokumente_by_patient", Wrapper, &get_dokumente_by_patient, kDb, arg<std::int64_t>("patientId")));
  c.push_back(define("get_dokument", Wrapper, &get_dokument, kDb, arg<std::int64_t>("id")));
  c.push_back(define("create_dokument", Wrapper, &create_dokument, kDb, arg<records::NewDokument>("dokument")));
  c.push_back(define("update_dokument", Wrapper, &update_dokument, kDb, arg<std::int64_t>("id"),
                     arg<records::NewDokument>("dokument")));
  c.push_back(define("delete_dokument", Wrapper, &delete_dokument, kDb, arg<std::int64_t>("id")));
}

}  // namespace velmoran::commands::dokumente
