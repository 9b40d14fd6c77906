/*
 * Ties command names to the functions of mahnungen.hpp by adding one definition for each to the
 * catalogue passed in.
 */
#include "commands/areas.hpp"
#include "commands/mahnungen/mahnungen.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::mahnungen {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_mahnungen", Wrapper, &get_mahnungen, kDb));
  c.add(define("get_mahnung", Wrapper, &get_mahnung, kDb, arg<std::int64_t>("id")));
  // A function pointer carries no parameter names, so the key rechnungId is spelled out here and
  // may differ from rechnung_id.
  c.add(define("get_mahnungen_by_rechnung", Wrapper, &get_mahnungen_by_rechnung, kDb, arg<std::int64_t>("rechnungId")));
  c.add(define("create_mahnung", Wrapper, &create_mahnung, kDb, arg<records::NewMahnung>("mahnung")));
  c.add(define("get_next_mahnstufe", Wrapper, &get_next_mahnstufe, kDb, arg<std::int64_t>("rechnungId")));
}

}  // namespace velmoran::commands::mahnungen
