#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

// Saves that never leave a half-written file: the new bytes go to a temporary
// file beside the target, are flushed, and replace the target by a rename; the
// folder is flushed so that the rename survives a crash. On any failure the old
// file is unchanged and the temporary file is gone.
namespace velmoran::host {

using FileStatus = std::expected<void, std::error_code>;

// The temporary file beside `target` that `write_atomically` writes first.
std::filesystem::path temporary_beside(const std::filesystem::path& target);

// One save in progress: the new bytes go to a temporary file beside `target`
// (created with `mode`), written in as many pieces as the caller has; commit()
// flushes it and renames it over the target. A save that is dropped without
// commit() removes its temporary file and leaves the target as it was.
class SafeSave {
 public:
  struct Options {
    unsigned mode = 0600;
    // Empty: the one temporary name temporary_beside() gives (a leftover of an
    // interrupted save is replaced). Otherwise the temporary file is this prefix
    // and six random characters, so that saves beside one target never meet.
    std::string unique_prefix;
  };

  static std::expected<SafeSave, std::error_code> begin(const std::filesystem::path& target, Options options);
  SafeSave(SafeSave&& other) noexcept;
  SafeSave& operator=(SafeSave&& other) noexcept;
  SafeSave(const SafeSave&) = delete;
  SafeSave& operator=(const SafeSave&) = delete;
  ~SafeSave();

  FileStatus write(std::span<const std::uint8_t> bytes);
  FileStatus write(std::string_view bytes) {
    return write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  // The temporary file, for reading back what was written; -1 once committed.
  int fd() const { return fd_; }
  const std::filesystem::path& temporary() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }
  // Sets the mode, flushes, renames over the target and flushes the folder.
  FileStatus commit();

 private:
  SafeSave(std::filesystem::path target, std::filesystem::path temp, int fd, unsigned mode)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), mode_(mode) {}
  void discard() noexcept;
  std::filesystem::path target_, temp_;
  int fd_ = -1;
  unsigned mode_ = 0600;
};

// Replaces (or creates) `target` with `bytes`, readable by the owner only. A
// leftover temporary file of an interrupted save is replaced; anything else in
// its place is an error.
FileStatus write_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Flushes the finished file `from` (in the target's folder), renames it over
// `target` and flushes the folder. On failure `from` is removed and `target` is unchanged.
FileStatus replace_with(const std::filesystem::path& from, const std::filesystem::path& target);

// The whole of a regular file, never through a link and never waiting on a pipe or
// device put in its place; one larger than `max_bytes` is refused (EFBIG), one that
// is not a regular file too (EINVAL).
std::expected<std::string, std::error_code> read_plain_file(const std::filesystem::path& file,
                                                            std::size_t max_bytes = SIZE_MAX);

// Flushes a file's data to the disk.
FileStatus sync_file(const std::filesystem::path& file);

// Flushes a folder's entries, so that renames and new files in it are durable.
FileStatus sync_dir(const std::filesystem::path& dir);

// An exclusive lock on a folder that every process writing into it takes for its write:
// programs with another data folder share the Documents folder. Who holds it knows that no
// write of another is under way there, and may remove what an interrupted one left.
class FolderLock {
 public:
  // With `wait`, once the lock is free; without, nothing while another holds it. Nothing
  // either when the folder cannot be opened; on a file system without locks, a lock that
  // holds nothing.
  static std::optional<FolderLock> take(const std::filesystem::path& dir, bool wait);
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace velmoran::host
