/*
 * Creates, lists and deletes backup archives in a given folder or the default one. Creating first
 * copies the store while writes are held off and compresses from those copies afterwards, so the
 * database is free again while the archive is written. Listing and deleting judge files by name
 * and file type, without opening an archive. Nothing is remembered between calls: the folder is
 * read afresh for each listing.
 */
#include "commands/backup/backup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "commands/backup/archive.hpp"
#include "host/clock.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace velmoran::commands::backup {

namespace {

// Follows symbolic links, so a dangling link counts as absent, as does a path that stat cannot
// reach for lack of permission.
bool has_metadata(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Case matters: "velmoran-backup-1.zip" passes, "velmoran-backup-1.ZIP" does not.
bool is_backup_name(std::string_view name) { return name.starts_with(kBackupPrefix) && name.ends_with(".zip"); }

// The safety copies a restore leaves are listed too, so that any restore can be
// undone from the page; only ordinary backups can be deleted.
bool is_listed_name(std::string_view name) {
  return (name.starts_with(kBackupPrefix) || name.starts_with(kPrerestorePrefix)) && name.ends_with(".zip");
}

std::string path_text(const fs::path& p) { return text::repair(p.native()); }

// The last named component: trailing separators and "." steps are not names;
// a path that ends in ".." or has none (empty, root) has no final name.
std::optional<std::string> final_name(const fs::path& p) {
  std::optional<std::string> last;
  for (const auto& part : p) {
    const std::string& s = part.native();
    // For "/b/x.zip/" the root and the empty last part are skipped, which leaves "x.zip"; for
    // "/b/.." the loop ends on "..", which the return below turns into no name.
    if (s.empty() || s == "." || part == p.root_directory()) continue;
    last = s;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

// The folder given, taken as it is, or else the default backup folder.
Result<fs::path> chosen_dir(const std::optional<std::string>& backup_dir) {
  if (backup_dir) return fs::path(*backup_dir);
  return default_backup_dir();
}

Result<records::BackupInfo> info_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0)
    return std::unexpected(from_io_error(std::error_code(errno, std::generic_category())));
  // The creation time shown is the file's modification time, so touching an archive moves it up
  // the list.
  return records::BackupInfo{text::repair(p.filename().native()), path_text(p), static_cast<std::uint64_t>(st.st_size),
                             host::rfc3339_local(st.st_mtim)};
}

}  // namespace

Result<records::BackupInfo> create_backup(host::Application& app, const std::optional<std::string>& backup_dir) {
  auto data = app_data_dir();
  if (!data) return std::unexpected(data.error());
  // Checked before the folder is made, so that a missing database leaves no new folder behind.
  if (!has_metadata(*data / "velmoran.db"))
    return std::unexpected(AppError::file_system("Database file does not exist"));

  auto target = chosen_dir(backup_dir);
  if (!target) return std::unexpected(target.error());
  if (auto made = create_backup_dir(*target); !made) return std::unexpected(made.error());

  // The name must come from the result: a second backup within the same second gets a numbered
  // one.
  auto name = write_new_archive(read_store_files_quiesced(app, *data), *target, kBackupPrefix);
  if (!name) return std::unexpected(name.error());
  const fs::path archive = *target / *name;

  struct stat st {};
  if (::stat(archive.c_str(), &st) != 0)
    return std::unexpected(from_io_error(std::error_code(errno, std::generic_category())));
  // Taken after the archive is finished; a later listing reads the file's own time, which can
  // differ slightly.
  const std::timespec now = host::now_timespec();
  return records::BackupInfo{*name, path_text(archive), static_cast<std::uint64_t>(st.st_size),
                             host::rfc3339_local(now)};
}

Result<std::vector<records::BackupInfo>> list_backups(host::Application&,
                                                      const std::optional<std::string>& backup_dir) {
  auto dir = chosen_dir(backup_dir);
  if (!dir) return std::unexpected(dir.error());
  // A folder not created yet means no backups, not an error.
  if (!has_metadata(*dir)) return std::vector<records::BackupInfo>{};

  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return std::unexpected(from_io_error(ec));
  std::vector<records::BackupInfo> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(from_io_error(ec));
    const fs::path& p = it->path();
    std::error_code sec;
    if (!fs::is_regular_file(fs::status(p, sec)) || sec) continue;
    if (!p.has_filename() || !is_listed_name(p.filename().native())) continue;
    auto info = info_of(p);
    if (!info) return std::unexpected(info.error());
    out.push_back(std::move(*info));
  }
  // A failing increment leaves the end iterator, which stops the loop at once; without this check
  // a partial list would pass as complete.
  if (ec) return std::unexpected(from_io_error(ec));
  // Newest first; equal times keep the order in which the folder was read.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.created_at > b.created_at; });
  return out;
}

Result<std::string> delete_backup(const std::string& backup_path) {
  const fs::path p(backup_path);
  const auto name = final_name(p);
  if (!name) return std::unexpected(AppError::validation("Invalid backup path"));
  if (!is_backup_name(*name)) return std::unexpected(AppError::validation("Invalid backup file name"));
  // unlink, not a recursive remove: a folder of that name is refused by the system.
  if (::unlink(p.c_str()) != 0) return std::unexpected(from_io_error(std::error_code(errno, std::generic_category())));
  return std::string("Backup deleted successfully");
}

// Answers the path even where the folder does not exist yet; create_backup makes it.
Result<std::string> get_default_backup_dir(host::Application&) {
  auto def = default_backup_dir();
  if (!def) return std::unexpected(def.error());
  return path_text(*def);
}

}  // namespace velmoran::commands::backup
