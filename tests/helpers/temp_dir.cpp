/*
 * Gives tests a folder and a home of their own and undoes both in the destructors. ScopedHome
 * changes the environment of the whole process, so scopes have to nest and no other thread should
 * read the environment meanwhile. write_file creates missing parent folders, while read_file
 * answers an empty string for a missing file.
 */
#include "helpers/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace velmoran::test {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "velmoran-test-XXXXXX").string();
  // mkdtemp writes the final name over the X characters in place, so tmpl is the path afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

struct ScopedHome::Saved {
  std::map<std::string, std::optional<std::string>> values;
};

ScopedHome::ScopedHome(const fs::path& home) : home_(home), saved_(new Saved) {
  const std::map<std::string, fs::path> vars = {{"HOME", home},
                                                {"XDG_DATA_HOME", home / ".local/share"},
                                                {"XDG_CONFIG_HOME", home / ".config"},
                                                {"XDG_CACHE_HOME", home / ".cache"}};
  for (const auto& [k, v] : vars) {
    const char* old = std::getenv(k.c_str());
    // Copied before setenv, which may invalidate getenv's pointer; nullopt marks a variable that
    // was unset, so the destructor removes it instead of setting it empty.
    saved_->values[k] = old ? std::optional<std::string>(old) : std::nullopt;
    setenv(k.c_str(), v.c_str(), 1);
  }
}

ScopedHome::~ScopedHome() {
  for (const auto& [k, v] : saved_->values) {
    if (v)
      setenv(k.c_str(), v->c_str(), 1);
    else
      unsetenv(k.c_str());
  }
  delete saved_;
}

fs::path ScopedHome::app_data() const { return home_ / ".local/share/com.example.velmoran"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace velmoran::test
