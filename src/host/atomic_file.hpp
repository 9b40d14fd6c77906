#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

// Saves that never leave a half-written file: the new bytes go to a temporary
// file beside the target, are flushed, and replace the target by a rename; the
// folder is flushed so that the rename survives a crash. On any failure the old
// file is unchanged and the temporary file is gone.
namespace velmoran::host {

using FileStatus = std::expected<void, std::error_code>;

// The temporary file beside `target` that `write_atomically` writes first.
std::filesystem::path temporary_beside(const std::filesystem::path& target);

// Replaces (or creates) `target` with `bytes`, readable by the owner only. A
// leftover temporary file of an interrupted save is replaced; anything else in
// its place is an error.
FileStatus write_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Flushes the finished file `from` (in the target's folder), renames it over
// `target` and flushes the folder. On failure `from` is removed and `target` is unchanged.
FileStatus replace_with(const std::filesystem::path& from, const std::filesystem::path& target);

// Flushes a file's data to the disk.
FileStatus sync_file(const std::filesystem::path& file);

// Flushes a folder's entries, so that renames and new files in it are durable.
FileStatus sync_dir(const std::filesystem::path& dir);

}  // namespace velmoran::host
