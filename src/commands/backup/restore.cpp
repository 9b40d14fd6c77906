#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/backup/archive.hpp"
#include "commands/backup/backup.hpp"
#include "host/atomic_file.hpp"
#include "host/fault_seam.hpp"
#include "host/logging.hpp"

namespace fs = std::filesystem;

namespace velmoran::commands::backup {

namespace {

constexpr off_t kStorePageSize = 4096;  // the cipher's page size for the database and both key files
constexpr zip_uint16_t kMethodZstd = 93;  // not known to this libzip: read raw and decode here
constexpr const char* kSafetyBackupFailed =
    "Die Wiederherstellung wurde abgebrochen: Die Sicherheitskopie der aktuellen Daten konnte nicht erstellt werden. "
    "Es wurde nichts verändert.";
constexpr std::array<const char*, 3> kJournalFiles = {"velmoran.db-journal", "velmoran.db-wal", "velmoran.db-shm"};

std::error_code last_error() { return {errno, std::generic_category()}; }

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct DStreamFree {
  void operator()(ZSTD_DStream* d) const { ZSTD_freeDStream(d); }
};

// Either nothing to report, an entry that counts as missing, or a copy failure.
enum class Extract { Ok, Missing, Failed };

struct OutFile {
  int fd = -1;
  ~OutFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Appends `n` bytes to the extracted file, refusing more than the entry declares.
Status put(OutFile& out, const char* p, std::size_t n, std::uint64_t& written, std::uint64_t declared, uLong& crc,
           const char* name) {
  if (written + n > declared)
    return std::unexpected(from_io_error(std::string("Backup entry ") + name + " holds more data than it declares"));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
  written += n;
  while (n > 0) {
    const ssize_t w = ::write(out.fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_io_error(last_error()));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// Unpacks one entry into `dest` through a fixed buffer. Size and checksum must
// match the directory, so a damaged or padded entry never reaches the live files.
Result<Extract> extract_entry(zip_t* za, const char* name, const fs::path& dest) {
  const zip_int64_t idx = zip_name_locate(za, name, 0);
  if (idx < 0) return Extract::Missing;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) != 0) return Extract::Missing;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return Extract::Missing;
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC) || !(st.valid & ZIP_STAT_COMP_METHOD))
    return Extract::Missing;
  // A link or device entry would become a live file that is no store at all.
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, &opsys, &attributes) == 0 &&
      opsys == ZIP_OPSYS_UNIX) {
    const auto type = static_cast<mode_t>((attributes >> 16) & S_IFMT);
    if (type != 0 && type != S_IFREG)
      return std::unexpected(
          AppError::validation(std::string("Der Eintrag ") + name + " der Sicherung ist keine gewöhnliche Datei"));
  }
  if (st.size > kMaxEntrySize)
    return std::unexpected(from_io_error(std::string("Backup entry ") + name + " is too large"));

  const bool zstd = st.comp_method == kMethodZstd;
  std::unique_ptr<zip_file_t, ZipFileCloser> in(
      zip_fopen_index(za, static_cast<zip_uint64_t>(idx), zstd ? ZIP_FL_COMPRESSED : 0));
  if (!in) return Extract::Missing;
  std::unique_ptr<ZSTD_DStream, DStreamFree> ds;
  if (zstd) {
    ds.reset(ZSTD_createDStream());
    if (!ds || ZSTD_isError(ZSTD_initDStream(ds.get()))) return Extract::Missing;
  }

  struct statvfs vfs {};
  if (::statvfs(dest.parent_path().c_str(), &vfs) == 0 &&
      static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < st.size)
    return std::unexpected(from_io_error(std::make_error_code(std::errc::no_space_on_device)));

  OutFile out;
  out.fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) return std::unexpected(from_io_error(last_error()));

  std::uint64_t written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  static thread_local char buf[1 << 16];
  static thread_local char dec[1 << 17];
  size_t zstd_left = 1;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buf, sizeof buf);
    if (n < 0) return std::unexpected(from_io_error(std::string("Cannot read backup entry ") + name + ": " +
                                                    zip_file_strerror(in.get())));
    if (n == 0) break;
    if (!zstd) {
      if (auto r = put(out, buf, static_cast<std::size_t>(n), written, st.size, crc, name); !r)
        return std::unexpected(r.error());
      continue;
    }
    // Call again while input is left or the output buffer came back full.
    ZSTD_inBuffer zin{buf, static_cast<size_t>(n), 0};
    ZSTD_outBuffer zout{};
    do {
      zout = {dec, sizeof dec, 0};
      zstd_left = ZSTD_decompressStream(ds.get(), &zout, &zin);
      if (ZSTD_isError(zstd_left))
        return std::unexpected(from_io_error(std::string("Cannot decode backup entry ") + name + ": " +
                                             ZSTD_getErrorName(zstd_left)));
      if (auto r = put(out, dec, zout.pos, written, st.size, crc, name); !r) return std::unexpected(r.error());
    } while (zin.pos < zin.size || (zout.pos == zout.size && zstd_left != 0));
  }
  if (zstd && zstd_left != 0)
    return std::unexpected(from_io_error(std::string("Backup entry ") + name + " is truncated"));
  if (written != st.size || crc != st.crc)
    return std::unexpected(from_io_error(std::string("Backup entry ") + name + " is damaged"));
  if (::fsync(out.fd) != 0) return std::unexpected(from_io_error(last_error()));
  if (::close(out.fd) != 0) {
    out.fd = -1;
    return std::unexpected(from_io_error(last_error()));
  }
  out.fd = -1;
  return Extract::Ok;
}

// A name for the safety copy that no earlier one holds. Names have one-second
// resolution, and a second restore within that second must not overwrite the only
// copy of the state before the first: wait for the next second (bounded, so a
// name blocked for good still ends in the writer's error).
std::string unused_safety_name(const fs::path& dir) {
  std::string name = archive_name(kPrerestorePrefix);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (::access((dir / name).c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    name = archive_name(kPrerestorePrefix);
  }
  return name;
}

void remove_quietly(const fs::path& p) {
  std::error_code ignore;
  fs::remove_all(p, ignore);
}

// Renames `from` over `to`; what it replaced is kept (hard link) so that a later
// failure can put the old set back: database and key files never end up mixed.
class Swap {
 public:
  explicit Swap(fs::path aside_dir) : aside_(std::move(aside_dir)) {}
  Status move_aside(const fs::path& live) {
    if (::access(live.c_str(), F_OK) != 0) return {};
    const fs::path kept = aside_ / (live.filename().native() + ".old");
    if (::rename(live.c_str(), kept.c_str()) != 0) return std::unexpected(from_io_error(last_error()));
    done_.push_back({live, kept, false});
    return {};
  }
  Status replace(const fs::path& from, const fs::path& live) {
    const fs::path kept = aside_ / (live.filename().native() + ".old");
    const bool had = ::access(live.c_str(), F_OK) == 0;
    if (had && ::link(live.c_str(), kept.c_str()) != 0) {
      std::error_code ec;  // a file system without hard links: keep a copy instead
      fs::copy_file(live, kept, ec);
      if (ec) return std::unexpected(from_io_error(ec));
    }
    if (auto r = host::replace_with(from, live); !r) return std::unexpected(from_io_error(r.error()));
    done_.push_back({live, had ? kept : fs::path(), true});
    return {};
  }
  void roll_back() {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
      if (!it->kept.empty()) ::rename(it->kept.c_str(), it->live.c_str());
      else if (it->replaced) ::unlink(it->live.c_str());
    }
    done_.clear();
  }

 private:
  struct Step {
    fs::path live, kept;
    bool replaced;
  };
  fs::path aside_;
  std::vector<Step> done_;
};

}  // namespace

Status finish_interrupted_restore(const fs::path& data) {
  const fs::path marker = data / kSwapMarker;
  if (::access(marker.c_str(), F_OK) != 0) return {};
  const fs::path tmp = data / ".restore_temp";
  // Every new file was complete and flushed before the marker was written, and
  // each rename is whole: the ones still waiting in the temporary folder finish
  // the new set. The old database's journal must not be replayed into it.
  for (const char* j : kJournalFiles)
    if (::access((data / j).c_str(), F_OK) == 0 && ::rename((data / j).c_str(), (tmp / (std::string(j) + ".old")).c_str()) != 0)
      return std::unexpected(from_io_error(last_error()));
  for (const char* name : kStoreFiles) {
    if (::access((tmp / name).c_str(), F_OK) != 0) continue;
    if (::rename((tmp / name).c_str(), (data / name).c_str()) != 0) return std::unexpected(from_io_error(last_error()));
  }
  if (auto r = host::sync_dir(data); !r) return std::unexpected(from_io_error(r.error()));
  ::unlink((data / "creating.marker").c_str());  // as a finished restore does
  if (::unlink(marker.c_str()) != 0) return std::unexpected(from_io_error(last_error()));
  (void)host::sync_dir(data);
  remove_quietly(tmp);
  log::warn(kTarget, "An interrupted restore was completed at start-up");
  return {};
}

Result<std::string> restore_backup(host::Application&, db::DatabaseState& db, const std::string& backup_path) {
  const fs::path archive(backup_path);
  struct stat ast {};
  if (::stat(archive.c_str(), &ast) != 0) return std::unexpected(AppError::file_system("Backup file does not exist"));
  if (archive.extension() != ".zip")
    return std::unexpected(AppError::validation("Only .zip backup files are supported"));
  // A FIFO or device would block the restore (and the exit waiting for it).
  if (!S_ISREG(ast.st_mode)) return std::unexpected(AppError::validation("Backup file is not a regular file"));
  auto data = app_data_dir();
  if (!data) return std::unexpected(data.error());

  // Entries are only ever looked up by the three fixed names and written to fixed
  // paths: no name taken from the archive becomes a path.
  const fs::path tmp = *data / ".restore_temp";
  // The files of an unfinished swap are still in the temporary folder.
  if (::access((*data / kSwapMarker).c_str(), F_OK) == 0)
    return std::unexpected(AppError::file_system(
        "Eine unterbrochene Wiederherstellung ist noch nicht abgeschlossen. Bitte starten Sie das Programm neu."));
  std::error_code ec;
  fs::remove_all(tmp, ec);
  if (ec) return std::unexpected(from_io_error(ec));
  fs::create_directories(tmp, ec);
  if (ec) return std::unexpected(from_io_error(ec));

  const int fd = ::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    auto e = from_io_error(last_error());
    remove_quietly(tmp);
    return std::unexpected(e);
  }
  struct stat fst {};
  if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {  // swapped after the check above
    ::close(fd);
    remove_quietly(tmp);
    return std::unexpected(AppError::validation("Backup file is not a regular file"));
  }
  int zerr = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_fdopen(fd, ZIP_RDONLY, &zerr));
  if (!za) {
    ::close(fd);
    zip_error_t ze;
    zip_error_init_with_code(&ze, zerr);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    remove_quietly(tmp);
    return std::unexpected(from_zip_error(text));
  }

  for (const char* name : kStoreFiles) {
    auto r = extract_entry(za.get(), name, tmp / name);
    if (r && *r == Extract::Ok) continue;
    // A partial extraction is of no use and may be large: never leave it behind.
    remove_quietly(tmp);
    if (!r) return std::unexpected(r.error());
    return std::unexpected(AppError::validation(std::string("Backup missing ") + name));
  }
  for (const char* name : kStoreFiles) {
    struct stat st {};
    if (::stat((tmp / name).c_str(), &st) != 0)
      return std::unexpected(AppError::validation(std::string("Failed to validate extracted file: ") + name));
    if (st.st_size == 0) {
      remove_quietly(tmp);
      return std::unexpected(AppError::validation(std::string("Backup file ") + name + " is empty"));
    }
    // Database and key files are encrypted databases: whole pages, never a part of one.
    if (st.st_size % kStorePageSize != 0) {
      remove_quietly(tmp);
      return std::unexpected(AppError::validation(std::string("Der Eintrag ") + name +
                                                  " der Sicherung ist keine Datenbankdatei"));
    }
  }
  log::info(kTarget, "Backup validation successful, proceeding with restore");

  // No unlock or key-file change may slip in between locking and replacing.
  std::lock_guard key_files(db::key_file_lock());
  // The safety copy of the live files comes first, while no body runs: without
  // it a restore from an old archive could destroy newer data with no copy left,
  // so when it cannot be written the restore is refused and nothing changes (the
  // database also stays unlocked).
  auto safety = db.with_lock([&](std::shared_ptr<db::Pool>& pool) -> Status {
    if (::access((*data / "velmoran.db").c_str(), F_OK) == 0) {
      // Once the folder is known, any step of the safety copy that fails, creating
      // the folder included, refuses the restore.
      const auto refuse = [](const AppError& e) -> Status {
        log::warn(kTarget, "Failed to create pre-restore backup: " + e.to_string());
        return std::unexpected(AppError::business_rule(kSafetyBackupFailed));
      };
      auto dir = default_backup_dir();
      if (!dir) return std::unexpected(dir.error());
      if (auto made = create_backup_dir(*dir); !made) return refuse(made.error());
      const std::string name = unused_safety_name(*dir);
      // The database itself must be kept; a key file that is missing or unreadable
      // (a broken installation, often the reason to restore) cannot be kept and
      // does not stop it.
      StoreSnapshot live = read_store_files(*data);
      for (std::size_t i = 1; i < kStoreFiles.size(); ++i) {
        if (!live.errors[i]) continue;
        log::warn(kTarget, std::string("Pre-restore backup without ") + kStoreFiles[i] + ": " + live.errors[i].message());
        live.leave_empty(i);
      }
      if (auto w = write_archive(live, *dir / name); !w) return refuse(w.error());
      log::info(kTarget, "Pre-restore backup created: " + name);
    }
    pool.reset();
    return {};
  });
  if (!safety) {
    remove_quietly(tmp);
    return std::unexpected(safety.error());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  return db.with_lock([&](std::shared_ptr<db::Pool>& pool) -> Result<std::string> {
    pool.reset();
    // Recorded before the first rename: a start after a kill finishes the swap,
    // so the three files never come from two sets.
    static constexpr std::string_view kMarkerText = "velmoran restore in progress\n";
    if (auto m = host::write_atomically(*data / kSwapMarker,
                                        {reinterpret_cast<const std::uint8_t*>(kMarkerText.data()), kMarkerText.size()});
        !m) {
      remove_quietly(tmp);
      return std::unexpected(from_io_error(m.error()));
    }
    auto drop_marker = [&] {
      ::unlink((*data / kSwapMarker).c_str());
      (void)host::sync_dir(*data);
    };
    Swap swap(tmp);
    // A journal of the old database must never be replayed into the restored one.
    for (const char* j : kJournalFiles) {
      if (auto r = swap.move_aside(*data / j); !r) {
        swap.roll_back();
        drop_marker();
        return std::unexpected(r.error());
      }
    }
    for (const char* name : kStoreFiles) {
      if (auto r = swap.replace(tmp / name, *data / name); !r) {
        swap.roll_back();
        (void)host::sync_dir(*data);
        drop_marker();
        return std::unexpected(r.error());
      }
      host::stop_point(std::string("restore-replaced-") + name);
    }
    // A restored set is whole: an unfinished first creation it replaced no longer counts.
    ::unlink((*data / "creating.marker").c_str());
    (void)host::sync_dir(*data);
    drop_marker();
    remove_quietly(tmp);
    log::info(kTarget, "Backup restored successfully");
    return std::string("Backup restored successfully. Please unlock the database to continue.");
  });
}

}  // namespace velmoran::commands::backup
