#include "commands/termine/termine.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::termine {

Result<std::vector<records::Termin>> get_termine(db::DatabaseState&) { return not_implemented(); }
Result<records::Termin> get_termin(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::vector<records::Termin>> get_termine_by_date_range(db::DatabaseState&, const std::string&,
                                                               const std::string&) {
  return not_implemented();
}
Result<std::int64_t> create_termin(db::DatabaseState&, const records::NewTermin&) { return not_implemented(); }
Status update_termin(db::DatabaseState&, std::int64_t, const records::NewTermin&) { return not_implemented(); }
Status delete_termin(db::DatabaseState&, std::int64_t, std::optional<bool>) { return not_implemented(); }

}  // namespace velmoran::commands::termine
