#include "commands/mahnungen/mahnungen.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::mahnungen {

Result<std::vector<records::Mahnung>> get_mahnungen(db::DatabaseState&) { return not_implemented(); }
Result<records::Mahnung> get_mahnung(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::vector<records::Mahnung>> get_mahnungen_by_rechnung(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}
Result<std::int64_t> create_mahnung(db::DatabaseState&, const records::NewMahnung&) { return not_implemented(); }
Result<std::int32_t> get_next_mahnstufe(db::DatabaseState&, std::int64_t) { return not_implemented(); }

}  // namespace velmoran::commands::mahnungen
