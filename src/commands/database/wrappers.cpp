#include "commands/areas.hpp"
#include "commands/database/database.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::database {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum app::RunKind;
  using Secret = json::SecretText;
  c.push_back(define("database_exists", InPlace, &database_exists, kApp));
  c.push_back(define("is_database_initialized", InPlace, &is_database_initialized, kDb));
  c.push_back(define("get_database_path", InPlace, &get_database_path, kApp));
  c.push_back(define("lock_database", InPlace, &lock_database, kApp, kDb));
  c.push_back(define("init_database", Task, &init_database, kApp, arg<Secret>("password")));
  c.push_back(define("change_database_password", Task, &change_database_password, kApp, arg<Secret>("oldPassword"),
                     arg<Secret>("newPassword")));
  c.push_back(define("reset_password_with_recovery_code", Task, &reset_password_with_recovery_code, kApp,
                     arg<Secret>("recoveryCode"), arg<Secret>("newPassword")));
}

}  // namespace velmoran::commands::database
