/*
 * Works out the program's folders from HOME and the XDG variables, and creates folders and files
 * that only their owner can open. The lookup functions merely return paths or an error text, so a
 * caller must create a folder separately before using it. Preparing a web engine folder builds on
 * both: it may move the former folder into place, then tightens everything inside. The process's
 * file mask is shared state: make_new_files_private() saves the user's mask, and UserMask puts it
 * back for as long as it lives.
 */
#include "host/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace velmoran::host::paths {

namespace {

// The name the web engine gave its folders when it chose them: the program's.
constexpr const char* kFormerWebkitName = "velmoran";

std::expected<fs::path, std::string> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::unexpected(std::string("HOME is not set"));
  return fs::path(home);
}

// XDG base directories must be absolute; relative values are ignored.
std::expected<fs::path, std::string> xdg_dir(const char* var, const char* fallback_below_home) {
  // An empty value fails this test too. HOME is consulted only after it, so an absolute XDG
  // variable works even without HOME.
  if (const char* v = std::getenv(var); v != nullptr && *v == '/') return fs::path(v);
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / fallback_below_home;
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs ("$HOME/..." or an absolute path).
std::optional<fs::path> xdg_user_documents(const fs::path& home) {
  auto config = xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  std::string line;
  // The first line with the key decides. A missing file yields no lines and ends in nullopt.
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (!line.starts_with(key)) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // For "$HOME/Docs" the quotes are already gone, substr(5) gives "/Docs" and relative_path()
    // "Docs". Without that last step the absolute right side would replace home, giving "/Docs".
    if (v.starts_with("$HOME")) return home / fs::path(v.substr(5)).relative_path();
    if (!v.empty() && v.front() == '/') return fs::path(v);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::expected<fs::path, std::string> app_data_dir() {
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return std::unexpected(base.error());
  return *base / kIdentifier;
}

std::expected<fs::path, std::string> app_log_dir() {
  auto data = app_data_dir();
  if (!data) return data;
  return *data / "logs";
}

std::expected<fs::path, std::string> app_cache_dir() {
  auto base = xdg_dir("XDG_CACHE_HOME", ".cache");
  if (!base) return std::unexpected(base.error());
  return *base / kIdentifier;
}

std::expected<fs::path, std::string> webkit_data_dir() {
  auto data = app_data_dir();
  if (!data) return data;
  return *data / "webkit";
}

std::expected<fs::path, std::string> webkit_cache_dir() {
  auto cache = app_cache_dir();
  if (!cache) return cache;
  return *cache / "webkit";
}

std::expected<void, std::string> prepare_webkit_dir(const fs::path& dir) {
  std::error_code ec;
  // <base>/com.example.velmoran/webkit: what the engine kept before is <base>/velmoran.
  const fs::path former = dir.parent_path().parent_path() / kFormerWebkitName;
  // The move happens only while the new folder is absent, so data already there is not replaced.
  // symlink_status keeps a mere link of the former name from being moved.
  if (!fs::exists(dir, ec) && fs::is_directory(fs::symlink_status(former, ec))) {
    // Only the parent is made here: rename needs it to exist, and the folder itself arrives with
    // the move.
    if (auto made = create_private_dir(dir.parent_path()); !made) return made;
    if (::rename(former.c_str(), dir.c_str()) != 0)
      return std::unexpected("cannot move " + former.string() + ": " + std::strerror(errno));
  }
  if (auto made = create_private_dir(dir); !made) return made;
  // Needed because create_private_dir leaves an existing folder's mode alone, as with one just
  // moved here.
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected("cannot protect " + dir.string());
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Looks at the entry itself: a symbolic link fits neither case below, so chmod does not reach
    // through it to a target elsewhere.
    const auto st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st))
      ::chmod(it->path().c_str(), 0700);
    else if (fs::is_regular_file(st))
      ::chmod(it->path().c_str(), 0600);
  }
  return {};
}

namespace {
std::atomic<unsigned> user_mask{0};
std::atomic<bool> mask_changed{false};
}  // namespace

// Call it once: a second call would save 077 as the user's own mask.
void make_new_files_private() {
  user_mask = ::umask(077);
  // Set last, so a thread that sees true also finds the saved mask.
  mask_changed = true;
}

// The mask belongs to the whole process, other threads included, so keep a guard's life short.
UserMask::UserMask() : previous_(mask_changed ? ::umask(static_cast<mode_t>(user_mask.load())) : 0) {}

// A guard built before make_new_files_private() holds 0, so that call must not fall within a
// guard's life.
UserMask::~UserMask() {
  if (mask_changed) ::umask(static_cast<mode_t>(previous_));
}

std::expected<fs::path, std::string> documents_dir() {
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  if (auto d = xdg_user_documents(*home); d && *d != *home) return *d;
  return *home / "Documents";
}

std::expected<void, std::string> create_private_dir(const fs::path& dir) {
  std::error_code ec;
  // An existing folder is accepted with the mode it has.
  if (fs::is_directory(dir, ec)) return {};
  // Create missing parents one by one so that each new folder gets 0700.
  fs::path built;
  for (const auto& part : dir) {
    built /= part;
    if (fs::exists(built, ec)) continue;
    // False without an error means the folder appeared in the meantime, which is fine.
    if (!fs::create_directory(built, ec) && ec)
      return std::unexpected("cannot create " + built.string() + ": " + ec.message());
    fs::permissions(built, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  return {};
}

namespace {

// Unlike create_private_dir, this also tightens a folder that already exists: create_directory
// reports no error for it, and chmod follows either way.
std::error_code make_private(const fs::path& dir) {
  std::error_code ec;
  fs::create_directory(dir, ec);
  if (ec) return ec;
  if (::chmod(dir.c_str(), 0700) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace

std::expected<fs::path, std::error_code> private_documents_dir(const fs::path& documents, std::string_view sub) {
  std::error_code ec;
  fs::create_directories(documents, ec);
  if (ec) return std::unexpected(ec);
  const fs::path own = documents / "Velmoran";
  // Closed before the subfolder is made, so others cannot reach that one even before its own
  // chmod.
  if (auto e = make_private(own)) return std::unexpected(e);
  const fs::path dir = own / std::string(sub);
  if (auto e = make_private(dir)) return std::unexpected(e);
  return dir;
}

std::expected<bool, std::error_code> create_private_file(const fs::path& file) {
  bool created = true;
  // O_EXCL tells a new file from an existing one, which the result reports. O_NOFOLLOW in the
  // second open makes a symbolic link an error.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    // Opened without O_TRUNC, so existing contents stay.
    fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  // Works on the open descriptor, hence on the very file opened, and brings an existing 0644 file
  // to 0600.
  const bool ok = ::fchmod(fd, 0600) == 0;
  // Saved at once, since close() may overwrite errno.
  const int why = errno;
  ::close(fd);
  if (!ok) return std::unexpected(std::error_code(why, std::generic_category()));
  return created;
}

}  // namespace velmoran::host::paths
