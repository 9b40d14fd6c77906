/*
 * Registers export_diagnostics in the catalogue, run as Wrapper with the application and the
 * database as its arguments.
 */
#include "commands/areas.hpp"
#include "commands/diagnostics/diagnostics.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::diagnostics {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  c.add(define("export_diagnostics", RunKind::Wrapper, &export_diagnostics, kApp, kDb));
}

}  // namespace velmoran::commands::diagnostics
