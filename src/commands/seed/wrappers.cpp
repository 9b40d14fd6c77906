/*
 * Registers the demo-data command in the catalogue as a wrapper that receives the database state.
 */
#include "commands/areas.hpp"
#include "commands/seed/seed.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::seed {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  c.add(define("seed_database", RunKind::Wrapper, &seed_database, kDb));
}

}  // namespace velmoran::commands::seed
