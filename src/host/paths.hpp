#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// Where the program keeps its files. Tests isolate themselves with HOME and XDG_*.
namespace velmoran::host::paths {

inline constexpr const char* kIdentifier = "com.example.velmoran";

// $XDG_DATA_HOME/com.example.velmoran (default ~/.local/share/com.example.velmoran).
std::expected<std::filesystem::path, std::string> app_data_dir();
// <app data>/logs
std::expected<std::filesystem::path, std::string> app_log_dir();
// $XDG_CACHE_HOME/com.example.velmoran (default ~/.cache/com.example.velmoran).
std::expected<std::filesystem::path, std::string> app_cache_dir();
// The web engine's data (the page's local storage, HSTS) and cache: <app data>/webkit
// and <app cache>/webkit.
std::expected<std::filesystem::path, std::string> webkit_data_dir();
std::expected<std::filesystem::path, std::string> webkit_cache_dir();
// Makes one of the two ready: created 0700; when it does not exist yet, the folder the
// engine used before, named after the program below the same XDG base, moves into its
// place (the page keeps what it stored); then every folder in it is set to 0700 and
// every file to 0600 (the engine creates its files 0644).
std::expected<void, std::string> prepare_webkit_dir(const std::filesystem::path& dir);

// From here on the process creates files for its owner only (umask 077): the web
// engine's processes, started later, inherit it. Programs the user opens through the
// program get the user's own mask back (UserMask around their start).
void make_new_files_private();
class UserMask {
 public:
  UserMask();
  ~UserMask();
  UserMask(const UserMask&) = delete;
  UserMask& operator=(const UserMask&) = delete;

 private:
  unsigned previous_;
};

// The user's XDG documents folder, else ~/Documents.
std::expected<std::filesystem::path, std::string> documents_dir();

// Creates `dir` and its missing parents with mode 0700.
std::expected<void, std::string> create_private_dir(const std::filesystem::path& dir);

// Documents/Velmoran/<sub>: the program's own export folder, created when
// missing, with Velmoran and <sub> set to 0700 (they hold health data). Missing
// folders above Velmoran are created as usual.
std::expected<std::filesystem::path, std::error_code> private_documents_dir(const std::filesystem::path& documents,
                                                                            std::string_view sub);

// Makes sure `file` exists with mode 0600 and no other access, before a writer
// that keeps an existing file's mode (libzip) fills it. True when it was created
// (the caller removes it again if the writing fails).
std::expected<bool, std::error_code> create_private_file(const std::filesystem::path& file);

}  // namespace velmoran::host::paths
