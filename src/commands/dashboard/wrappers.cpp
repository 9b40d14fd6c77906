/*
 * Adds the dashboard's single command, run synchronously with the database state and the day
 * passed as "datum".
 */
#include "commands/areas.hpp"
#include "commands/dashboard/dashboard.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::dashboard {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_dashboard_summary", Wrapper, &get_dashboard_summary, kDb, arg<std::string>("datum")));
}

}  // namespace velmoran::commands::dashboard
