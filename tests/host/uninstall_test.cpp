// `scripts/install.sh --uninstall` keeps the exported documents and backups, and names the
// folder they are in as the program finds it, also where the desktop names another
// Documents folder (user-dirs.dirs, as a German desktop writes "$HOME/Dokumente").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helpers/process.hpp"
#include "helpers/temp_dir.hpp"
#include "host/paths.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Uninstall, NamesTheDocumentsFolderTheProgramUses) {
  const char* entries[] = {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",  "XDG_DOCUMENTS_DIR=\"/srv/Praxis Akten\"\n",
                           "XDG_DOCUMENTS_DIR=\"$HOME/\"\n",           "XDG_DOCUMENTS_DIR=\"Dokumente\"\n",
                           "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", nullptr};
  for (const char* entry : entries) {
    velmoran::test::TempDir home;
    velmoran::test::ScopedHome scoped(home.path());
    fs::create_directories(home / ".config");
    if (entry != nullptr) velmoran::test::write_file(home / ".config/user-dirs.dirs", entry);
    auto docs = velmoran::host::paths::documents_dir();
    ASSERT_TRUE(docs);
    const std::string expected = (*docs / "Velmoran").lexically_normal().string();
    const auto run = velmoran::test::run_process(
        {"/bin/bash", VELMORAN_TEST_SOURCE_DIR "/scripts/install.sh", "--uninstall"}, "", std::chrono::seconds(60));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("install:   " + expected + " (the exported documents and backups)"), std::string::npos)
        << (entry ? entry : "no user-dirs.dirs") << run.out;
  }
}

}  // namespace
