#pragma once
#include <filesystem>
#include <string>

namespace velmoran::test {

// A fresh private folder, removed with everything in it at the end of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Sets HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME below `home` for this
// process (and the children it starts); restores the old values at the end.
class ScopedHome {
 public:
  explicit ScopedHome(const std::filesystem::path& home);
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  std::filesystem::path app_data() const;

 private:
  std::filesystem::path home_;
  struct Saved;
  Saved* saved_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace velmoran::test
