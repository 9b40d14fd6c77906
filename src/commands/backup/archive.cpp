#include "commands/backup/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "db/database_state.hpp"
#include "host/application.hpp"
#include "host/atomic_file.hpp"
#include "host/clock.hpp"
#include "host/fault_seam.hpp"
#include "host/logging.hpp"
#include "host/paths.hpp"

namespace fs = std::filesystem;

namespace velmoran::commands::backup {

namespace {

// Closes a descriptor at the end of a scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// A new file in `dir` without a name, readable by the owner only.
int unnamed_file(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // File systems without unnamed files: name it and take the name away at once.
  std::string tmpl = (dir / ".velmoran-copy-XXXXXX").native();
  const int named = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(tmpl.c_str());
  return named;
}

// Copies `in` to `out` from their current offsets to the end; false with errno set on failure.
bool copy_all(int in, int out, std::uint64_t& copied) {
  bool in_kernel = true;
  for (;;) {
    ssize_t n = -1;
    if (in_kernel) {
      n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (n < 0 && copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        in_kernel = false;
        continue;
      }
    } else {
      char buf[1 << 16];
      n = ::read(in, buf, sizeof buf);
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        done += w;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    copied += static_cast<std::uint64_t>(n);
    if (copied > kMaxEntrySize) return true;  // grew while being copied; the caller refuses it
  }
}

// Copies one store file into an unnamed file in the same folder.
std::error_code copy_store_file(const fs::path& p, int& copy, bool& too_large) {
  Fd in(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return last_error();
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return last_error();
  if (static_cast<std::uint64_t>(st.st_size) > kMaxEntrySize) {
    too_large = true;
    return std::make_error_code(std::errc::file_too_large);
  }
  Fd out(unnamed_file(p.parent_path().empty() ? fs::path(".") : p.parent_path()));
  if (out.fd < 0) return last_error();
  std::uint64_t copied = 0;
  if (!copy_all(in.fd, out.fd, copied)) return last_error();
  if (copied > kMaxEntrySize) {
    too_large = true;
    return std::make_error_code(std::errc::file_too_large);
  }
  copy = out.release();
  return {};
}

// A stream over the copy from its first byte, for the archive library (which
// closes it). The snapshot keeps its own descriptor.
FILE* reopen_copy(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return nullptr;
  FILE* f = ::fdopen(own, "rb");
  if (f == nullptr) ::close(own);
  return f;
}

}  // namespace

void dos_time_utc(std::time_t t, std::uint16_t& dtime, std::uint16_t& ddate) {
  std::tm g{};
  if (::gmtime_r(&t, &g) == nullptr || g.tm_year + 1900 < 1980 || g.tm_year + 1900 > 2107) {
    dtime = 0;
    ddate = (1 << 5) | 1;
    return;
  }
  dtime = static_cast<zip_uint16_t>((g.tm_hour << 11) | (g.tm_min << 5) | (g.tm_sec / 2));
  ddate = static_cast<zip_uint16_t>(((g.tm_year + 1900 - 1980) << 9) | ((g.tm_mon + 1) << 5) | g.tm_mday);
}

Result<fs::path> default_backup_dir() {
  auto docs = host::paths::documents_dir();
  if (!docs) return std::unexpected(AppError::path_resolution("Failed to get documents dir: " + docs.error()));
  return *docs / "Velmoran" / "Backups";
}

Status create_backup_dir(const fs::path& dir) {
  // The program's own folder is private; a folder the user chose is created as usual.
  if (auto docs = host::paths::documents_dir(); docs && dir == *docs / "Velmoran" / "Backups") {
    if (auto made = host::paths::private_documents_dir(*docs, "Backups"); !made)
      return std::unexpected(from_io_error(made.error()));
    return {};
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(from_io_error(ec));
  return {};
}

Result<fs::path> app_data_dir() {
  auto dir = host::paths::app_data_dir();
  if (!dir) return std::unexpected(AppError::path_resolution("Failed to get app data dir: " + dir.error()));
  return *dir;
}

std::string archive_name(std::string_view prefix) {
  const std::time_t now = host::now_seconds();
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d-%H-%M-%S", &local);
  return std::string(prefix) + buf + ".zip";
}

bool has_hot_journal(const fs::path& dir) {
  // A journal whose header was zeroed or that is empty is finished; the engine
  // ignores it. Anything else the next opening of the database rolls back.
  const int fd = ::open((dir / "velmoran.db-journal").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char head[8] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n <= 0) return false;
  for (ssize_t i = 0; i < n; ++i)
    if (head[i] != 0) return true;
  return false;
}

AppError hot_journal_error() {
  return AppError::validation(
      "Die Datenbank wurde zuletzt nicht ordnungsgemäß beendet. Bitte entsperren Sie sie einmal, bevor Sie eine "
      "Sicherung erstellen.");
}

StoreSnapshot::StoreSnapshot(StoreSnapshot&& o) noexcept
    : errors(o.errors),
      too_large(o.too_large),
      hot_journal(o.hot_journal),
      copies_(std::exchange(o.copies_, {-1, -1, -1})) {}

StoreSnapshot& StoreSnapshot::operator=(StoreSnapshot&& o) noexcept {
  if (this != &o) {
    for (std::size_t i = 0; i < copies_.size(); ++i) set_copy(i, std::exchange(o.copies_[i], -1));
    errors = o.errors;
    too_large = o.too_large;
    hot_journal = o.hot_journal;
  }
  return *this;
}

StoreSnapshot::~StoreSnapshot() {
  for (int fd : copies_)
    if (fd >= 0) ::close(fd);
}

void StoreSnapshot::set_copy(std::size_t i, int fd) {
  if (copies_[i] >= 0) ::close(copies_[i]);
  copies_[i] = fd;
}

void StoreSnapshot::leave_empty(std::size_t i) {
  set_copy(i, -1);
  errors[i] = {};
  too_large[i] = false;
}

StoreSnapshot read_store_files(const fs::path& dir) {
  StoreSnapshot s;
  s.hot_journal = has_hot_journal(dir);
  for (std::size_t i = 0; i < kStoreFiles.size(); ++i) {
    int fd = -1;
    s.errors[i] = copy_store_file(dir / kStoreFiles[i], fd, s.too_large[i]);
    s.set_copy(i, fd);
  }
  return s;
}

StoreSnapshot read_store_files_quiesced(host::Application& app, const fs::path& dir) {
  if (auto state = app.state<db::DatabaseState>())
    return state->with_files_quiesced([&] { return read_store_files(dir); });
  std::lock_guard files(db::key_file_lock());
  return read_store_files(dir);
}

namespace {

// "<archive>.zip.XXXXXX" (the file an archive is written to before it gets its
// name) or "<archive>.zip.XXXXXX.YYYYYY" (the archive library's own file beside it).
bool is_archive_temporary(std::string_view name) {
  if (!name.starts_with("velmoran-")) return false;
  const auto dot = name.find(".zip.");
  if (dot == std::string_view::npos) return false;
  std::string_view rest = name.substr(dot + 5);
  return rest.size() == 6 || (rest.size() == 13 && rest[6] == '.');
}

// An archive name holding no byte: never an archive, only what a cut-off write left.
bool is_empty_archive(std::string_view name, const fs::path& p) {
  if (!(name.starts_with(kBackupPrefix) || name.starts_with(kPrerestorePrefix)) || !name.ends_with(".zip"))
    return false;
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

}  // namespace

namespace {

void remove_partial_archives_held(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    std::error_code sec;
    if (!fs::is_regular_file(fs::symlink_status(it->path(), sec)) || sec) continue;
    if (!is_archive_temporary(name) && !is_empty_archive(name, it->path())) continue;
    if (::unlink(it->path().c_str()) == 0) log::info(kTarget, "Removed an interrupted backup: " + name);
  }
}

}  // namespace

void remove_partial_archives(const fs::path& dir) {
  // While another process writes a backup there, its file is no leftover: the next write clears them.
  if (auto held = host::FolderLock::take(dir, false)) remove_partial_archives_held(dir);
}

namespace {

// More archives than this in one second are no backups any more but a fault: the
// writer then fails as on any other name it cannot take.
constexpr int kMaxNumberedNames = 100;

// `archive` with "-2", "-3", … before its extension: the names an archive of the
// same second takes when `archive` is taken.
fs::path numbered(const fs::path& archive, int n) {
  if (n == 1) return archive;
  const std::string name = archive.filename().native();
  const auto dot = name.rfind(".zip");
  return archive.parent_path() / (name.substr(0, dot) + "-" + std::to_string(n) + ".zip");
}

// Puts the finished temporary file under the first of `archive`'s numbered names
// that nothing holds. Each try creates the name exclusively (a rename that
// never replaces, or a hard link), so two writers never end on one name.
Result<fs::path> place_under_free_name(const std::string& temp, const fs::path& archive) {
  if (auto synced = host::sync_file(temp); !synced) return std::unexpected(from_io_error(synced.error()));
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    const fs::path name = numbered(archive, n);
    int rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {  // a file system without it
      rc = ::link(temp.c_str(), name.c_str());
      if (rc == 0) ::unlink(temp.c_str());
    }
    if (rc == 0) {
      (void)host::sync_dir(archive.parent_path().empty() ? fs::path(".") : archive.parent_path());
      return name;
    }
    if (errno != EEXIST) return std::unexpected(from_io_error(last_error()));
  }
  return std::unexpected(from_io_error(std::make_error_code(std::errc::file_exists)));
}

}  // namespace

Status write_archive(const StoreSnapshot& snap, const fs::path& archive) {
  auto placed = write_archive_file(snap, archive, false);
  if (!placed) return std::unexpected(placed.error());
  return {};
}

Result<std::string> write_new_archive(const StoreSnapshot& snap, const fs::path& dir, std::string_view prefix) {
  auto placed = write_archive_file(snap, dir / archive_name(prefix), true);
  if (!placed) return std::unexpected(placed.error());
  return placed->filename().native();
}

Result<fs::path> write_archive_file(const StoreSnapshot& snap, const fs::path& archive, bool own_name) {
  // One archive at a time, so that clearing leftovers never takes a running write's file.
  static std::mutex writing;
  std::lock_guard one_at_a_time(writing);
  if (snap.hot_journal) return std::unexpected(hot_journal_error());
  const fs::path dir = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
  // The same across processes: a program with another data folder may write into this folder too.
  const auto folder_held = host::FolderLock::take(dir, true);
  if (folder_held) remove_partial_archives_held(dir);
  // Written under a temporary name and renamed once complete and flushed, so the
  // archive's own name never shows a part of one. The file holds the database:
  // 0600 from the start (the archive library keeps the mode of the file it replaces).
  std::string temp = archive.native() + ".XXXXXX";
  const int temp_fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (temp_fd < 0) return std::unexpected(from_io_error(last_error()));
  ::close(temp_fd);
  const auto remove_temp = [&] { ::unlink(temp.c_str()); };
  host::stop_point("backup-archive-created");
  int err = 0;
  zip_t* za = zip_open(temp.c_str(), ZIP_TRUNCATE, &err);
  if (za == nullptr) {
    remove_temp();
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return std::unexpected(from_io_error(text));
  }
  zip_uint16_t dtime = 0, ddate = 0;
  dos_time_utc(host::now_seconds(), dtime, ddate);

  auto zip_text = [&] { return std::string(zip_strerror(za)); };
  auto give_up = [&](AppError e) -> Result<fs::path> {
    zip_discard(za);
    remove_temp();
    return std::unexpected(std::move(e));
  };
  std::optional<AppError> read_failure;
  for (std::size_t i = 0; i < kStoreFiles.size() && !read_failure; ++i) {
    const bool ok = !snap.errors[i];
    zip_source_t* src = nullptr;
    if (ok && snap.copy(i) >= 0) {
      // Read in small pieces while compressing, when the archive is closed.
      FILE* f = reopen_copy(snap.copy(i));
      if (f == nullptr) return give_up(from_io_error(last_error()));
      src = zip_source_filep(za, f, 0, 0);
      if (src == nullptr) std::fclose(f);
    } else {
      src = zip_source_buffer(za, nullptr, 0, 0);
    }
    if (src == nullptr) return give_up(from_zip_error(zip_text()));
    const zip_int64_t idx = zip_file_add(za, kStoreFiles[i], src, 0);
    if (idx < 0) {
      zip_source_free(src);
      return give_up(from_zip_error(zip_text()));
    }
    const auto u = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(za, u, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_external_attributes(za, u, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0 ||
        zip_file_set_dostime(za, u, dtime, ddate, 0) != 0)
      return give_up(from_zip_error(zip_text()));
    if (!ok) {
      read_failure =
          snap.too_large[i]
              ? from_io_error(std::string(kStoreFiles[i]) + " is too large for a backup archive (4 GiB or more)")
              : from_io_error(snap.errors[i]);
    }
  }
  if (zip_close(za) != 0) {
    auto e = from_zip_error(zip_text());
    zip_discard(za);
    remove_temp();
    return std::unexpected(read_failure ? *read_failure : e);
  }
  host::stop_point("backup-archive-written");
  // Flushed, renamed over any archive of the same name (or under a name of its
  // own), the folder flushed.
  fs::path placed_as = archive;
  if (own_name) {
    auto placed = place_under_free_name(temp, archive);
    if (!placed) {
      remove_temp();
      return std::unexpected(placed.error());
    }
    placed_as = std::move(*placed);
  } else if (auto placed = host::replace_with(temp, archive); !placed) {
    return std::unexpected(from_io_error(placed.error()));
  }
  host::stop_point("backup-archive-placed");
  if (read_failure) return std::unexpected(*read_failure);
  return placed_as;
}

Status write_backup_zip(const fs::path& source_dir, const fs::path& archive) {
  return write_archive(read_store_files(source_dir), archive);
}

}  // namespace velmoran::commands::backup
