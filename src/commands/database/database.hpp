#pragma once
#include <string>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/store.hpp"

namespace velmoran::host {
class Application;
}

// Command bodies of the database's life cycle: whether it exists and is
// unlocked, creating and unlocking it, locking it, changing and resetting its
// password. The secrets are the wrapper's; it zeroes them when the body returns.
namespace velmoran::commands::database {

Result<bool> database_exists(host::Application& app);
Result<bool> is_database_initialized(db::DatabaseState& db);
Result<std::string> get_database_path(host::Application& app);
Status lock_database(host::Application& app, db::DatabaseState& db);
Result<records::InitDatabaseResult> init_database(host::Application& app, const std::string& password);
Result<std::string> change_database_password(host::Application& app, const std::string& old_password,
                                             const std::string& new_password);
Result<std::string> reset_password_with_recovery_code(host::Application& app, const std::string& recovery_code,
                                                      const std::string& new_password);

}  // namespace velmoran::commands::database
