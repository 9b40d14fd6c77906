#include "commands/sitzungen/sitzungen.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::sitzungen {

Result<std::vector<records::Sitzung>> get_sitzungen(db::DatabaseState&) { return not_implemented(); }
Result<records::Sitzung> get_sitzung(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::vector<records::Sitzung>> get_sitzungen_by_therapie(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}
Result<std::vector<records::Sitzung>> get_sitzungen_by_typ(db::DatabaseState&, const std::string&) {
  return not_implemented();
}
Result<std::int64_t> create_sitzung(db::DatabaseState&, const records::NewSitzung&) { return not_implemented(); }
Status update_sitzung(db::DatabaseState&, std::int64_t, const records::NewSitzung&) { return not_implemented(); }
Status delete_sitzung(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<json::Args> get_sitzung_stats(db::DatabaseState&) { return not_implemented(); }
Result<std::optional<records::SitzungRechnungInfo>> get_sitzung_rechnung_info(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}

}  // namespace velmoran::commands::sitzungen
