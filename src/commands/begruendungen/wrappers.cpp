/*
 * Registers the commands for the reasons, which all run synchronously and bind the database state
 * first. The keyed arguments then follow in the order of each body's parameters, so a changed
 * parameter list needs the same change here.
 */
#include "commands/areas.hpp"
#include "commands/begruendungen/begruendungen.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::begruendungen {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_begruendungen", Wrapper, &get_begruendungen, kDb));
  c.add(define("create_begruendung", Wrapper, &create_begruendung, kDb, arg<records::NewBegruendung>("begruendung")));
  c.add(define("update_begruendung", Wrapper, &update_begruendung, kDb, arg<std::int64_t>("id"),
               arg<records::NewBegruendung>("begruendung")));
  c.add(define("delete_begruendung", Wrapper, &delete_begruendung, kDb, arg<std::int64_t>("id")));
}

}  // namespace velmoran::commands::begruendungen
