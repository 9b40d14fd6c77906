/*
 * Registers the ticket command as a RunKind::Task that receives the application, the database and
 * the caller's description.
 */
#include "commands/areas.hpp"
#include "commands/support/support.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::support {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  c.add(define("submit_support_ticket", RunKind::Task, &submit_support_ticket, kApp, kDb,
               arg<std::string>("description")));
}

}  // namespace velmoran::commands::support
