#pragma once
#include <sys/types.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "db/restored_numbers.hpp"
#include "error/app_error.hpp"

namespace velmoran::host {
class Application;
}

// The backup archive: velmoran.db, password.key and recovery.key, flat, in this
// order, Deflate, 0644, one UTC DOS time. Other installations read it: keep it so.
namespace velmoran::commands::backup {

inline constexpr std::string_view kTarget = "velmoran_lib::commands::backup";
inline constexpr std::string_view kBackupPrefix = "velmoran-backup-";
inline constexpr std::string_view kPrerestorePrefix = "velmoran-prerestore-";
inline constexpr std::array<const char*, 3> kStoreFiles = {"velmoran.db", "password.key", "recovery.key"};

// The error of the system call that just failed.
inline std::error_code last_error() { return {errno, std::generic_category()}; }

// Beside the store while a restore swaps its files (see finish_interrupted_restore).
inline constexpr const char* kSwapMarker = "restore-swap.marker";

// Entries are written without ZIP64, so each must stay below 4 GiB.
inline constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFFull;

// Documents/Velmoran/Backups (not created).
Result<std::filesystem::path> default_backup_dir();
// Creates a backup folder: the default one (and Documents/Velmoran) 0700, any
// other as usual.
Status create_backup_dir(const std::filesystem::path& dir);
// Application data folder, or PathResolution "Failed to get app data dir: …".
Result<std::filesystem::path> app_data_dir();

// prefix + local "%Y-%m-%d-%H-%M-%S" + ".zip".
std::string archive_name(std::string_view prefix);

// `t` as UTC in ZIP (MS-DOS) time fields; outside 1980..2107 it is 1980-01-01 00:00:00.
void dos_time_utc(std::time_t t, std::uint16_t& dtime, std::uint16_t& ddate);

// The three store files as they were at one moment. Each is copied into an
// unnamed file beside the store (readable by the owner only; the system removes
// it when it is closed, also after a crash), so that the archive is compressed
// from the copies in small pieces, with memory independent of the database's
// size, while the database is already in use again. A file that could not be
// copied carries its error and no copy.
class StoreSnapshot {
 public:
  StoreSnapshot() = default;
  StoreSnapshot(StoreSnapshot&&) noexcept;
  StoreSnapshot& operator=(StoreSnapshot&&) noexcept;
  StoreSnapshot(const StoreSnapshot&) = delete;
  StoreSnapshot& operator=(const StoreSnapshot&) = delete;
  ~StoreSnapshot();

  // The copy of file i (an open descriptor), or -1.
  int copy(std::size_t i) const { return copies_[i]; }
  void set_copy(std::size_t i, int fd);
  // File i goes into the archive as an empty entry, without an error.
  void leave_empty(std::size_t i);

  std::array<std::error_code, 3> errors;
  std::array<bool, 3> too_large{};
  // velmoran.db has a rollback journal of a write a crash cut off: the file alone
  // is not a whole database until an unlock has rolled it back.
  bool hot_journal = false;

 private:
  std::array<int, 3> copies_ = {-1, -1, -1};
};

// Whether `dir`'s velmoran.db-journal holds a journal that still needs rolling back.
bool has_hot_journal(const std::filesystem::path& dir);
AppError hot_journal_error();
// Copies the store files of `dir` as they are now; the caller keeps them at rest.
StoreSnapshot read_store_files(const std::filesystem::path& dir);

// Copies the store files while no write or key-file change is in flight (the
// application's DatabaseState quiesces them for as long as the copying takes).
// The caller must not hold those locks.
StoreSnapshot read_store_files_quiesced(host::Application& app, const std::filesystem::path& dir);

// Completes a restore that a crash cut off between its renames, so that database
// and key files come from one set; what a restore cut off before its swap left
// (the extracted files, its unnamed marker) is removed. Runs at start-up, before
// anything opens the store.
Status finish_interrupted_restore(const std::filesystem::path& data);

// The invoice numbers the store in a backup archive gave out, read with the
// password through its password.key in a temporary folder of `data` (removed
// again); nothing where the archive is gone, not one of this program's, damaged,
// or the password does not open it. For a restore's safety copy.
std::optional<db::IssuedNumbers> issued_numbers_in_archive(const std::filesystem::path& archive,
                                                           const std::filesystem::path& data,
                                                           std::string_view password);

// Deletes what archive writes that a crash or kill cut off left in `dir`: their
// temporary files, and archive names holding no byte. Nothing while another process
// writes an archive there.
void remove_partial_archives(const std::filesystem::path& dir);

// Writes the archive from a snapshot, streaming each copy through the compressor.
// The archive appears under its name only once complete (written beside it and
// renamed), so a failed write never spoils an archive of the same name. A source
// file that could not be copied leaves an empty entry in a finished archive and
// answers its error.
Status write_archive(const StoreSnapshot& snap, const std::filesystem::path& archive);

// The same, under a name of its own in `dir`: prefix + local time (as
// archive_name), with "-2", "-3", … only where an archive of the same second has
// the name; the name is created exclusively. Answers the file name. A failure
// that leaves an archive (a source file not copied) answers its error, as above.
Result<std::string> write_new_archive(const StoreSnapshot& snap, const std::filesystem::path& dir,
                                      std::string_view prefix);
// Both: under `archive` (replacing), or with `own_name` under its first free numbered name; answers the path.
Result<std::filesystem::path> write_archive_file(const StoreSnapshot& snap, const std::filesystem::path& archive,
                                                 bool own_name);

// Copies `source_dir` without locking (the caller quiesces) and writes the archive.
Status write_backup_zip(const std::filesystem::path& source_dir, const std::filesystem::path& archive);

}  // namespace velmoran::commands::backup
