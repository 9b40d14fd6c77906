#include "commands/einwilligungen/einwilligungen.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::einwilligungen {

Result<std::vector<records::Einwilligung>> get_einwilligungen_by_patient(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}
Result<records::EinwilligungsStatus> get_einwilligungs_status(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}
Result<std::int64_t> upsert_einwilligung(db::DatabaseState&, const records::NewEinwilligung&) {
  return not_implemented();
}
Status widerrufe_einwilligung(db::DatabaseState&, std::int64_t, const std::string&, const std::string&) {
  return not_implemented();
}
Status delete_einwilligung(db::DatabaseState&, std::int64_t, const std::string&) { return not_implemented(); }

}  // namespace velmoran::commands::einwilligungen
