/*
 * Turns create_backup's result into a log entry for a caller that gets none, after returning early
 * where no database exists or its journal still needs rolling back.
 */
#include "commands/backup/automatic.hpp"

#include <sys/stat.h>

#include "commands/backup/archive.hpp"
#include "commands/backup/backup.hpp"
#include "host/application.hpp"
#include "host/logging.hpp"

namespace velmoran::commands::backup {

void run_automatic_backup(host::Application& app) {
  auto dir = app_data_dir();
  if (!dir) return;
  struct stat st {};
  // A data folder without a database is no failure here; create_backup would answer an error that
  // then got logged.
  if (::stat((*dir / "velmoran.db").c_str(), &st) != 0) return;
  if (has_hot_journal(*dir)) {
    log::warn("velmoran_lib",
              "Automatic backup skipped: the database has a journal of an interrupted write; "
              "it is rolled back at the next unlock");
    return;
  }
  auto made = create_backup(app, std::nullopt);
  if (made)
    log::info("velmoran_lib", "Automatic backup created: " + made->filename);
  else
    log::error("velmoran_lib", "Failed to create automatic backup: " + made.error().to_string());
}

}  // namespace velmoran::commands::backup
