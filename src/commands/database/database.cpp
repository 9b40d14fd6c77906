#include "commands/database/database.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::database {

Result<bool> database_exists(host::Application&) { return not_implemented(); }
Result<bool> is_database_initialized(db::DatabaseState&) { return not_implemented(); }
Result<std::string> get_database_path(host::Application&) { return not_implemented(); }
Status lock_database(host::Application&, db::DatabaseState&) { return not_implemented(); }
Result<records::InitDatabaseResult> init_database(host::Application&, const std::string&) {
  return not_implemented();
}
Result<std::string> change_database_password(host::Application&, const std::string&, const std::string&) {
  return not_implemented();
}
Result<std::string> reset_password_with_recovery_code(host::Application&, const std::string&, const std::string&) {
  return not_implemented();
}

}  // namespace velmoran::commands::database
