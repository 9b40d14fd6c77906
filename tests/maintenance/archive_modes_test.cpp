// Archives and the program's Documents folders hold health data: only the owner
// may read them, whatever the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "maintenance/backup_fixture.hpp"
#include "helpers/invoke.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace archive_modes_test {

using namespace backup_test;
using namespace backup_test::names;
using velmoran::test::run_invoke;
using velmoran::test::TempHome;

namespace {

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

TEST(ArchiveModes, ArchivesAre0600AndTheProgramsFolders0700) {
  TempHome home;
  const fs::path own = home.path() / "Documents/Velmoran";
  // Left by an earlier version with the usual mode: tightened on the next write.
  fs::create_directories(own / "Diagnose");
  fs::permissions(own, fs::perms(0755));
  fs::permissions(own / "Diagnose", fs::perms(0755));
  const fs::path chosen = home.path() / "chosen";

  const auto r =
      run_invoke(home, {R"(["init_database",{"password":"alt-geheim-1"}])", R"(["create_backup",{}])",
                        call("create_backup", {{"backupDir", chosen.string()}}), R"(["export_diagnostics",{}])"})
          .replies;
  ASSERT_EQ(r.size(), 4u);
  for (const auto& x : r) ASSERT_TRUE(x.ok) << x.text;
  const std::string archive = r[1].value["path"];
  const auto restored =
      run_invoke(home, {call("restore_backup", {{"backupPath", archive}, {"password", "alt-geheim-1"}})}, {"--no-exit"})
          .replies;
  ASSERT_EQ(restored.size(), 1u);
  ASSERT_TRUE(restored[0].ok) << restored[0].text;

  // The backup asked for and the first run's exit backup (the later replaces the
  // earlier within one second), the pre-restore backup, the one in the chosen
  // folder and the diagnostics archive.
  const auto backups = files_in(own / "Backups", "velmoran-backup-");
  EXPECT_GE(backups.size(), 1u);
  const auto prerestore = files_in(own / "Backups", "velmoran-prerestore-");
  ASSERT_EQ(prerestore.size(), 1u);
  std::vector<fs::path> archives = backups;
  archives.push_back(prerestore[0]);
  archives.push_back(r[2].value["path"].get<std::string>());
  archives.push_back(r[3].value["path"].get<std::string>());
  for (const auto& a : archives) EXPECT_EQ(mode_of(a), 0600u) << a;
  for (const auto& dir : {own, own / "Backups", own / "Diagnose"}) EXPECT_EQ(mode_of(dir), 0700u) << dir;
  EXPECT_EQ(read_zip(prerestore[0]).size(), 3u);
}

}  // namespace archive_modes_test
