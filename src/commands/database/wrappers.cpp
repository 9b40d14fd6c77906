/*
 * Registers the seven database commands in the catalogue, each with its name, run kind, function
 * and argument descriptors in parameter order. The commands that take a password or recovery code
 * run as Task and read it as SecretText; the rest run as Wrapper.
 */
#include "commands/areas.hpp"
#include "commands/database/database.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::database {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  using Secret = json::SecretText;
  c.add(define("database_exists", Wrapper, &database_exists, kApp));
  c.add(define("is_database_initialized", Wrapper, &is_database_initialized, kDb));
  c.add(define("get_database_path", Wrapper, &get_database_path, kApp));
  c.add(define("lock_database", Wrapper, &lock_database, kApp, kDb));
  c.add(define("init_database", Task, &init_database, kApp, arg<Secret>("password")));
  // Both secrets have the same type, so swapping the two descriptors would still compile.
  c.add(define("change_database_password", Task, &change_database_password, kApp, arg<Secret>("oldPassword"),
               arg<Secret>("newPassword")));
  c.add(define("reset_password_with_recovery_code", Task, &reset_password_with_recovery_code, kApp,
               arg<Secret>("recoveryCode"), arg<Secret>("newPassword")));
}

}  // namespace velmoran::commands::database
