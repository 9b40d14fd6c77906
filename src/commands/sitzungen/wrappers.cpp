/*
 * Registers the treatment-session commands in the catalogue, tying a command name to its function
 * and to the places its parameters come from.
 */
#include "commands/areas.hpp"
#include "commands/sitzungen/sitzungen.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::sitzungen {

// The descriptors after the function pointer stand in the order of its parameters, with kDb for
// the leading database reference. The quoted argument names are a spelling of their own:
// "therapieId" feeds the parameter therapie_id.
void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("get_sitzungen", Wrapper, &get_sitzungen, kDb));
  c.add(define("get_sitzung", Wrapper, &get_sitzung, kDb, arg<std::int64_t>("id")));
  // Several neighbours share a type (abrechnung and dokumentation, offset and limit), so swapping
  // two of them would go unnoticed by a type check.
  c.add(define("get_sitzungen_seite", Wrapper, &get_sitzungen_seite, kDb, arg<std::string>("abrechnung"),
               arg<std::string>("dokumentation"), arg<std::optional<std::string>>("suche"), arg<std::string>("heute"),
               arg<std::int64_t>("offset"), arg<std::int64_t>("limit")));
  c.add(define("get_sitzungen_by_therapie", Wrapper, &get_sitzungen_by_therapie, kDb, arg<std::int64_t>("therapieId")));
  c.add(define("get_sitzungen_by_typ", Wrapper, &get_sitzungen_by_typ, kDb, arg<std::string>("typ")));
  c.add(define("create_sitzung", Wrapper, &create_sitzung, kDb, arg<records::NewSitzung>("sitzung")));
  c.add(define("update_sitzung", Wrapper, &update_sitzung, kDb, arg<std::int64_t>("id"),
               arg<records::NewSitzung>("sitzung")));
  c.add(define("delete_sitzung", Wrapper, &delete_sitzung, kDb, arg<std::int64_t>("id")));
  c.add(define("get_sitzung_stats", Wrapper, &get_sitzung_stats, kDb));
  c.add(define("get_sitzung_rechnung_info", Wrapper, &get_sitzung_rechnung_info, kDb, arg<std::int64_t>("sitzungId")));
}

}  // namespace velmoran::commands::sitzungen
