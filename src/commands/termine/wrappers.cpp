/*
 * Enters the appointment functions in the command catalogue, each under its command name with the
 * database state and its named arguments. The arg entries stand in the order of the function's
 * parameters after `db`.
 */
#include "commands/areas.hpp"
#include "commands/termine/termine.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::termine {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_termine", Wrapper, &get_termine, kDb));
  c.add(define("get_termin", Wrapper, &get_termin, kDb, arg<std::int64_t>("id")));
  c.add(define("get_termine_by_date_range", Wrapper, &get_termine_by_date_range, kDb, arg<std::string>("startDate"),
               arg<std::string>("endDate")));
  c.add(define("create_termin", Wrapper, &create_termin, kDb, arg<records::NewTermin>("termin")));
  c.add(define("update_termin", Wrapper, &update_termin, kDb, arg<std::int64_t>("id"),
               arg<records::NewTermin>("termin")));
  // The optional type lets the argument be absent, which delete_termin treats as false.
  c.add(define("delete_termin", Wrapper, &delete_termin, kDb, arg<std::int64_t>("id"),
               arg<std::optional<bool>>("stornierenRechnung")));
}

}  // namespace velmoran::commands::termine
