/*
 * Registers the GOÄ commands in the catalogue. Each entry gives the name, the function, kDb for
 * the DatabaseState and then the other parameters in their order, so update_goa_tarif lists the id
 * before the tariff.
 */
#include "commands/areas.hpp"
#include "commands/goa/goa.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::goa {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_goa_tarife", Wrapper, &get_goa_tarife, kDb));
  c.add(define("get_goa_tarif_for_date", Wrapper, &get_goa_tarif_for_date, kDb, arg<std::string>("code"),
               arg<std::string>("datum")));
  c.add(define("create_goa_tarif", Wrapper, &create_goa_tarif, kDb, arg<records::NewGoaTarif>("tarif")));
  c.add(define("update_goa_tarif", Wrapper, &update_goa_tarif, kDb, arg<std::int64_t>("id"),
               arg<records::NewGoaTarif>("tarif")));
  c.add(define("delete_goa_tarif", Wrapper, &delete_goa_tarif, kDb, arg<std::int64_t>("id")));
  c.add(define("format_goa_code", Wrapper, &format_goa_code, kDb, arg<std::string>("code")));
}

}  // namespace velmoran::commands::goa
