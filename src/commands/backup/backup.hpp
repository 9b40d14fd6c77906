#pragma once
#include <optional>
#include <string>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "json/secret.hpp"
#include "records/maintenance.hpp"

namespace velmoran::host {
class Application;
}

// Command bodies of the backups. Without a folder the default backup folder is meant.
namespace velmoran::commands::backup {

Result<records::BackupInfo> create_backup(host::Application& app, const std::optional<std::string>& backup_dir);
Result<std::vector<records::BackupInfo>> list_backups(host::Application& app,
                                                      const std::optional<std::string>& backup_dir);
Result<std::string> delete_backup(const std::string& backup_path);
// With the password the backup was made with, or with its recovery code, the
// archive's set must open and its recovery.key be one that code opens before
// anything is replaced. Without either the set cannot be checked, and the
// restore is refused with a text that asks for them (the arguments stay optional
// so that the refusal is that text). The set must open and migrate in this
// version. The invoice numbers the replaced store gave out are recorded in the
// restored store before it goes live (db/restored_numbers.hpp).
Result<std::string> restore_backup(host::Application& app, db::DatabaseState& db, const std::string& backup_path,
                                   const std::optional<json::SecretText>& password = std::nullopt,
                                   const std::optional<json::SecretText>& recovery_code = std::nullopt);
Result<std::string> get_default_backup_dir(host::Application& app);
// The restores this store records, newest first, with the invoice numbers each found lacking.
Result<std::vector<records::RestoredInvoiceNumbers>> get_restored_invoice_numbers(db::DatabaseState& db);
// The user has seen what the restores found: the unlock no longer reports it.
Status confirm_restored_invoice_numbers(db::DatabaseState& db);

}  // namespace velmoran::commands::backup
