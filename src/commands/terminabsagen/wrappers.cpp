/*
 * Enters the cancellation functions in the command catalogue, pairing each with its command name,
 * the database state and the names of its arguments. Argument names are camelCase here, unlike the
 * C++ parameters.
 */
#include "commands/areas.hpp"
#include "commands/terminabsagen/terminabsagen.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::terminabsagen {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_terminabsagen", Wrapper, &get_terminabsagen, kDb));
  c.add(define("get_terminabsage_by_termin", Wrapper, &get_terminabsage_by_termin, kDb, arg<std::int64_t>("terminId")));
  c.add(define("create_terminabsage", Wrapper, &create_terminabsage, kDb, arg<records::NewTerminabsage>("absage")));
  c.add(define("delete_terminabsage", Wrapper, &delete_terminabsage, kDb, arg<std::int64_t>("id")));
}

}  // namespace velmoran::commands::terminabsagen
