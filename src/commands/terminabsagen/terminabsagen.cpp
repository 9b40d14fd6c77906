#include "commands/terminabsagen/terminabsagen.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::terminabsagen {

Result<std::vector<records::Terminabsage>> get_terminabsagen(db::DatabaseState&) { return not_implemented(); }
Result<std::optional<records::Terminabsage>> get_terminabsage_by_termin(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}
Result<std::int64_t> create_terminabsage(db::DatabaseState&, const records::NewTerminabsage&) {
  return not_implemented();
}
Status delete_terminabsage(db::DatabaseState&, std::int64_t) { return not_implemented(); }

}  // namespace velmoran::commands::terminabsagen
