#include "commands/goa/goa.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::goa {

Result<std::vector<records::GoaTarif>> get_goa_tarife(db::DatabaseState&) { return not_implemented(); }
Result<records::GoaTarif> get_goa_tarif_for_date(db::DatabaseState&, const std::string&, const std::string&) {
  return not_implemented();
}
Result<std::int64_t> create_goa_tarif(db::DatabaseState&, const records::NewGoaTarif&) { return not_implemented(); }
Status update_goa_tarif(db::DatabaseState&, std::int64_t, const records::NewGoaTarif&) { return not_implemented(); }
Status delete_goa_tarif(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::string> format_goa_code(db::DatabaseState&, const std::string&) { return not_implemented(); }

}  // namespace velmoran::commands::goa
