/*
 * Enters the read and the save into the catalogue passed in, pairing each command name with its
 * function.
 */
#include "commands/areas.hpp"
#include "commands/praxis/praxis.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::praxis {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_praxis_stammdaten", Wrapper, &get_praxis_stammdaten, kDb));
  // Unlike the read, this takes a payload, under the name "stammdaten".
  c.add(define("save_praxis_stammdaten", Wrapper, &save_praxis_stammdaten, kDb,
               arg<records::UpdatePraxisStammdaten>("stammdaten")));
}

}  // namespace velmoran::commands::praxis
