// Calls a careless or hostile caller might send, through the real harness.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "host/single_instance.hpp"
#include "helpers/invoke.hpp"

namespace {

namespace fs = std::filesystem;
using velmoran::test::TempHome;

// Written as text, so the depth is exact: nested("id", 2) gives ["get_patient",{"id":[[]]}].
std::string nested(const std::string& key, int depth) {
  return R"(["get_patient",{")" + key + R"(":)" + std::string(depth, '[') + std::string(depth, ']') + "}]";
}

TEST(HostileCalls, DeepNestingIsRefusedAndTheHarnessKeepsAnswering) {
  TempHome home;
  // All three calls go to one process, so the answer to the last shows that it survived the first.
  auto run = velmoran::test::run_invoke(home, {nested("id", 100000), nested("id", 127), R"(["get_database_path",{}])"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.replies.size(), 3u);
  EXPECT_FALSE(run.replies[0].ok);
  EXPECT_EQ(run.replies[0].value, "invalid args `id` for command `get_patient`: nested deeper than 128 levels");
  // Within the limit the value reaches the ordinary argument reading.
  EXPECT_FALSE(run.replies[1].ok);
  // 127 levels are refused too, but for another reason than their depth.
  EXPECT_EQ(run.replies[1].text.find("nested deeper"), std::string::npos) << run.replies[1].text;
  EXPECT_TRUE(run.replies[2].ok) << run.replies[2].text;
}

TEST(HostileCalls, SecondProcessOnTheSameDataFolderRefusesToStart) {
  TempHome home;
  // The test process itself holds the folder while the harness starts, so the harness has to exit
  // before it answers any call.
  auto held = velmoran::host::SingleInstance::acquire(home.app_data());
  ASSERT_TRUE(held);
  auto run = velmoran::test::run_invoke(home, {R"(["get_database_path",{}])"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.replies.empty());
  EXPECT_NE(run.stderr_text.find("another Velmoran process"), std::string::npos) << run.stderr_text;
  // The folder must be released before the second run, which uses the same home and would
  // otherwise be refused as well.
  held.reset();
  run = velmoran::test::run_invoke(home, {R"(["get_database_path",{}])"});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
}

TEST(HostileCalls, FifoBackupIsRefusedAtOnceAndLeftoversAreCleared) {
  TempHome home;
  const fs::path fifo = home.path() / "velmoran-backup-x.zip";
  // Nobody opens the other end of this FIFO, so a blocking open for reading would wait forever and
  // hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path backups = home.path() / "Backups";
  fs::create_directories(backups);
  const fs::path stale = backups / "velmoran-backup-2026-01-01_10-00-00.zip.Ab3xYz";
  std::ofstream(stale) << "partial";
  // Ends in the same suffix as the stale file but lacks the backup name in front, so the clearing
  // has to leave it.
  const fs::path other = backups / "notes.zip.Ab3xYz";
  std::ofstream(other) << "not ours";

  // A string followed by an object makes a JSON array, the form of a call:
  // ["restore_backup",{"backupPath":"..."}].
  nlohmann::json restore = {"restore_backup", {{"backupPath", fifo.string()}}};
  nlohmann::json backup = {"create_backup", {{"backupDir", backups.string()}}};
  // The order matters: the database is set up first, and the backup comes last to show that the
  // refused restore did not spoil it.
  auto r = velmoran::test::invoke(
      home, {R"(["init_database",{"password":")" + std::string("geheim123") + R"("}])", restore.dump(), backup.dump()});
  ASSERT_EQ(r.size(), 3u);
  ASSERT_TRUE(r[0].ok) << r[0].text;
  EXPECT_FALSE(r[1].ok);
  EXPECT_NE(r[1].text.find("not a regular file"), std::string::npos) << r[1].text;
  EXPECT_TRUE(r[2].ok) << r[2].text;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
