// The window's web process keeps the GL shaders it compiles only in a folder that
// exists before it starts: the program makes it, private to the user, unless the
// environment switches the cache off.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/window.hpp"
#include "helpers/temp_dir.hpp"

namespace velmoran::host {
namespace {

// Sets (or, with nullptr, removes) a variable of the environment for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ShaderCache, FolderMadePrivateWhereTheEnvironmentNamesIt) {
  test::TempDir dir;
  const auto want = dir / "cache/mesa";
  ScopedEnv at("MESA_SHADER_CACHE_DIR", want.c_str());
  ScopedEnv on("MESA_SHADER_CACHE_DISABLE", "false");
  const auto made = keep_shader_cache();
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, want);
  struct stat st {};
  ASSERT_EQ(::stat(want.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700);
  EXPECT_EQ(keep_shader_cache(), want) << "an existing folder is kept as it is";
}

TEST(ShaderCache, NoFolderWhenTheCacheIsSwitchedOff) {
  for (const char* off : {"1", "true"}) {
    test::TempDir dir;
    const auto want = dir / "mesa";
    ScopedEnv at("MESA_SHADER_CACHE_DIR", want.c_str());
    ScopedEnv disabled("MESA_SHADER_CACHE_DISABLE", off);
    EXPECT_EQ(keep_shader_cache(), std::nullopt) << off;
    EXPECT_FALSE(std::filesystem::exists(want)) << off;
  }
}

}  // namespace
}  // namespace velmoran::host
