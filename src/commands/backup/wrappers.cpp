/*
 * Adds the backup commands to the catalogue, pairing each name with its body, its run kind and
 * what to bind. Those declared Task answer from the task pool, while the two on restored invoice
 * numbers run synchronously with just the database state.
 */
#include "commands/areas.hpp"
#include "commands/backup/backup.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::backup {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  using OptionalText = std::optional<std::string>;
  c.add(define("create_backup", Task, &create_backup, kApp, arg<OptionalText>("backupDir")));
  c.add(define("list_backups", Task, &list_backups, kApp, arg<OptionalText>("backupDir")));
  c.add(define("delete_backup", Task, &delete_backup, arg<std::string>("backupPath")));
  // Both secrets are optional, so these types alone do not force a call to carry either.
  c.add(define("restore_backup", Task, &restore_backup, kApp, kDb, arg<std::string>("backupPath"),
               arg<std::optional<json::SecretText>>("password"), arg<std::optional<json::SecretText>>("recoveryCode")));
  c.add(define("get_default_backup_dir", Task, &get_default_backup_dir, kApp));
  c.add(define("get_restored_invoice_numbers", Wrapper, &get_restored_invoice_numbers, kDb));
  c.add(define("confirm_restored_invoice_numbers", Wrapper, &confirm_restored_invoice_numbers, kDb));
}

}  // namespace velmoran::commands::backup
