#include "commands/areas.hpp"
#include "commands/therapien/therapien.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::therapien {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum app::RunKind;
  c.push_back(define("get_therapien", Wrapper, &get_therapien, kDb));
  c.push_back(define("get_therapie", Wrapper, &get_therapie, kDb, arg<std::int64_t>("id")));
  c.push_back(define("get_therapien_by_patient", Wrapper, &get_therapien_by_patient, kDb,
                     arg<std::int64_t>("patientId")));
  c.push_back(define("create_therapie", Wrapper, &create_therapie, kDb, arg<records::NewTherapie>("therapie")));
  c.push_back(define("update_therapie", Wrapper, &update_therapie, kDb, arg<std::int64_t>("id"),
                     arg<records::NewTherapie>("therapie")));
  c.push_back(define("delete_therapie", Wrapper, &delete_therapie, kDb, arg<std::int64_t>("id")));
  c.push_back(define("get_therapie_deletion_summary", Wrapper, &get_therapie_deletion_summary, kDb,
                     arg<std::int64_t>("id")));
}

}  // namespace velmoran::commands::therapien
