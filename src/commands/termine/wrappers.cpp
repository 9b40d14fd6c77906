#include "commands/areas.hpp"
#include "commands/termine/termine.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::termine {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum app::RunKind;
  c.push_back(define("get_termine", Wrapper, &get_termine, kDb));
  c.push_back(define("get_termin", Wrapper, &get_termin, kDb, arg<std::int64_t>("id")));
  c.push_back(define("get_termine_by_date_range", Wrapper, &get_termine_by_date_range, kDb,
                     arg<std::string>("startDate"), arg<std::string>("endDate")));
  c.push_back(define("create_termin", Wrapper, &create_termin, kDb, arg<records::NewTermin>("termin")));
  c.push_back(define("update_termin", Wrapper, &update_termin, kDb, arg<std::int64_t>("id"),
                     arg<records::NewTermin>("termin")));
  c.push_back(define("delete_termin", Wrapper, &delete_termin, kDb, arg<std::int64_t>("id"),
                     arg<std::optional<bool>>("stornierenRechnung")));
}

}  // namespace velmoran::commands::termine
