#include "commands/areas.hpp"
#include "commands/mahnungen/mahnungen.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::mahnungen {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum app::RunKind;
  c.push_back(define("get_mahnungen", Wrapper, &get_mahnungen, kDb));
  c.push_back(define("get_mahnung", Wrapper, &get_mahnung, kDb, arg<std::int64_t>("id")));
  c.push_back(define("get_mahnungen_by_rechnung", Wrapper, &get_mahnungen_by_rechnung, kDb,
                     arg<std::int64_t>("rechnungId")));
  c.push_back(define("create_mahnung", Wrapper, &create_mahnung, kDb, arg<records::NewMahnung>("mahnung")));
  c.push_back(define("get_next_mahnstufe", Wrapper, &get_next_mahnstufe, kDb, arg<std::int64_t>("rechnungId")));
}

}  // namespace velmoran::commands::mahnungen
