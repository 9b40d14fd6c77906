/*
 * Saves bytes by filling a temporary file in the target's folder and renaming it over the target,
 * with the bounded reading, flushing and folder locking that go with it. A save runs begin(), then
 * write() as often as needed, then commit(), which closes the temporary file and hands it to
 * replace_with() for the rename. SafeSave owns both the descriptor and the temporary path; fd_ at
 * -1 and an empty temp_ mean that nothing is left to clean up. Failures come back as error codes,
 * except from the lock, which answers with an empty optional.
 */
#include "host/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace velmoran::host {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it has to run before another call can overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// A bare name such as "a.json" has an empty parent path, which open() would refuse, so "." stands
// in for it.
fs::path folder_of(const fs::path& p) { return p.parent_path().empty() ? fs::path(".") : p.parent_path(); }

FileStatus sync_path(const fs::path& p, int flags) {
  const int fd = ::open(p.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  const bool ok = ::fsync(fd) == 0;
  // Taken before close(), which may change errno; it means something only when the flush failed.
  const std::error_code ec = last_error();
  ::close(fd);
  if (!ok) return std::unexpected(ec);
  return {};
}

FileStatus write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  // write() may take less than it is given: if it takes 60 of 100 bytes, done becomes 60 and the
  // next round offers the other 40.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Refuses a target that is a folder before anything is written: rename would
// otherwise replace an empty one.
FileStatus check_target(const fs::path& target) {
  struct stat st {};
  // lstat looks at a link itself, so a link to a folder passes and the rename replaces the link. A
  // missing target passes too, since the save then creates it.
  if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? FileStatus{} : std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  return {};
}

}  // namespace

fs::path temporary_beside(const fs::path& target) {
  // Staying in the target's folder lets rename() work without crossing file systems. "a/b.json"
  // gives "a/.b.json.new".
  return folder_of(target) / ("." + target.filename().native() + ".new");
}

std::expected<SafeSave, std::error_code> SafeSave::begin(const fs::path& target, Options options) {
  if (auto r = check_target(target); !r) return std::unexpected(r.error());
  if (options.unique_prefix.empty()) {
    const fs::path temp = temporary_beside(target);
    // A leftover of an interrupted save goes; a folder in its place stays and fails the save.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
    // O_EXCL fails the save if the name has come back since the unlink, so the bytes only go into
    // a file created here. The umask may narrow the mode until commit() sets it.
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode & 07777);
    if (fd < 0) return std::unexpected(last_error());
    return SafeSave(target, temp, fd, options.mode);
  }
  std::string temp = (folder_of(target) / (options.unique_prefix + "XXXXXX")).native();
  // mkostemp writes the chosen characters over the X's, so temp holds the real name afterwards.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // 0600 until commit() sets the mode
  if (fd < 0) return std::unexpected(last_error());
  return SafeSave(target, temp, fd, options.mode);
}

SafeSave::SafeSave(SafeSave&& o) noexcept
    : target_(std::move(o.target_)), temp_(std::move(o.temp_)), fd_(std::exchange(o.fd_, -1)), mode_(o.mode_) {
  // A moved-from path has no guaranteed content; left filled, it would make the old object's
  // destructor unlink the file that this one now owns.
  o.temp_.clear();
}

SafeSave& SafeSave::operator=(SafeSave&& o) noexcept {
  if (this != &o) {
    // Drops the save held so far, or its descriptor and temporary file would be left behind.
    discard();
    target_ = std::move(o.target_);
    temp_ = std::exchange(o.temp_, {});
    fd_ = std::exchange(o.fd_, -1);
    mode_ = o.mode_;
  }
  return *this;
}

SafeSave::~SafeSave() { discard(); }

void SafeSave::discard() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

FileStatus SafeSave::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  return write_all(fd_, bytes);
}

FileStatus SafeSave::commit() {
  if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  FileStatus r;
  if (::fchmod(fd_, static_cast<mode_t>(mode_ & 07777)) != 0 || ::fsync(fd_) != 0) r = std::unexpected(last_error());
  // The descriptor is given up even when close() fails, and an earlier error is kept over this
  // one.
  if (::close(std::exchange(fd_, -1)) != 0 && r) r = std::unexpected(last_error());
  if (r) r = replace_with(temp_, target_);  // removes the temporary file when it fails
  if (!r) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return r;
  }
  // The rename has used up the temporary name, so the destructor must not unlink it.
  temp_.clear();
  return {};
}

FileStatus write_atomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
  auto save = SafeSave::begin(target, {});
  if (!save) return std::unexpected(save.error());
  // On this early return the destructor of save removes the temporary file.
  if (auto w = save->write(bytes); !w) return w;
  return save->commit();
}

FileStatus replace_with(const fs::path& from, const fs::path& target) {
  FileStatus r = check_target(target);
  // The data is flushed before the rename, so that a crash cannot leave the target's name on
  // contents that never reached the disk.
  if (r) r = sync_file(from);
  if (r && ::rename(from.c_str(), target.c_str()) != 0) r = std::unexpected(last_error());
  if (!r) {
    std::error_code ignore;
    // fs::remove would also delete an empty folder, so a folder passed as the source is left
    // alone.
    if (!fs::is_directory(from, ignore)) fs::remove(from, ignore);
    return r;
  }
  // The new file is in place; a folder that cannot be flushed does not undo that.
  (void)sync_dir(folder_of(target));
  return {};
}

FileStatus sync_file(const fs::path& file) { return sync_path(file, O_RDONLY); }

std::expected<std::string, std::error_code> read_plain_file(const fs::path& file, std::size_t max_bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Checks the opened descriptor, not the name, which could lead to another file by now.
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  std::string out;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;
    // A file that grows while it is read stays within the bound as well.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes)
      return std::unexpected(std::make_error_code(std::errc::file_too_large));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

FileStatus sync_dir(const fs::path& dir) { return sync_path(dir, O_RDONLY | O_DIRECTORY); }

std::optional<FolderLock> FolderLock::take(const fs::path& dir, bool wait) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int rc;
  // A signal can interrupt the wait, so EINTR asks again.
  while ((rc = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return std::nullopt;
  }
  // A file system without locks (some network shares) keeps every writer to itself, as before.
  return FolderLock(fd);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace velmoran::host
