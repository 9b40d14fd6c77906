#include "commands/begruendungen/begruendungen.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::begruendungen {

Result<std::vector<records::Begruendung>> get_begruendungen(db::DatabaseState&) { return not_implemented(); }
Result<std::int64_t> create_begruendung(db::DatabaseState&, const records::NewBegruendung&) {
  return not_implemented();
}
Status update_begruendung(db::DatabaseState&, std::int64_t, const records::NewBegruendung&) {
  return not_implemented();
}
Status delete_begruendung(db::DatabaseState&, std::int64_t) { return not_implemented(); }

}  // namespace velmoran::commands::begruendungen
