#include "commands/backup/automatic.hpp"

#include <filesystem>

#include "host/application.hpp"
#include "host/paths.hpp"

namespace velmoran::commands::backup {

void run_automatic_backup(host::Application& app) {
  (void)app;
  auto dir = host::paths::app_data_dir();
  if (!dir) return;
  std::error_code ec;
  if (!std::filesystem::exists(*dir / "velmoran.db", ec)) return;
  // The archive itself is written by the backup command (not built yet).
}

}  // namespace velmoran::commands::backup
