#include "commands/backup/backup.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::backup {

Result<records::BackupInfo> create_backup(host::Application&, const std::optional<std::string>&) {
  return not_implemented();
}
Result<std::vector<records::BackupInfo>> list_backups(host::Application&, const std::optional<std::string>&) {
  return not_implemented();
}
Result<std::string> delete_backup(const std::string&) { return not_implemented(); }
Result<std::string> restore_backup(host::Application&, db::DatabaseState&, const std::string&) {
  return not_implemented();
}
Result<std::string> get_default_backup_dir(host::Application&) { return not_implemented(); }

}  // namespace velmoran::commands::backup
