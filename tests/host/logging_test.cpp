/*
 * Tests the log file's life on temporary folders: rotation at start-up, pruning of old files,
 * access rights and the form of the lines. rotate_at_startup takes the folder and the time as
 * arguments, so a test can fix the name of the rotated file; init_file_logging then opens the
 * current file. The logger is shared by the whole process, so each test that opens it shuts it
 * down again, before it reads the file. Tests that write lines also switch standard output off and
 * back on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "host/logging.hpp"
#include "helpers/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace velmoran;
using velmoran::test::read_file;
using velmoran::test::TempDir;
using velmoran::test::write_file;

namespace {

// Comparing the whole set of names catches a file too many as well as one missing.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Takes local time, because the rotated file's name carries local time; the year counts from 1900
// and the month from 0.
std::chrono::system_clock::time_point at(int year, int mon, int day, int h, int m, int s) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // Lets mktime work out whether summer time applies; a fixed value could shift the hour in the
  // file name.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace

TEST(LogRotation, RotatesOnlyFilesLargerThanTheLimit) {
  struct Case {
    std::size_t size;
    bool rotated;
  };
  // The limit is 50,000 bytes and itself still allowed; one byte more rotates the file.
  for (const Case c : {Case{50'000, false}, Case{50'001, true}}) {
    TempDir dir;
    write_file(dir / "velmoran.log", std::string(c.size, 'x'));
    ASSERT_TRUE(log::rotate_at_startup(dir.path(), at(2026, 1, 6, 14, 3, 7)));
    const auto names = names_in(dir.path());
    if (c.rotated) {
      // The old name is gone after rotation: no new velmoran.log appears until file logging is
      // opened.
      EXPECT_EQ(names, (std::set<std::string>{"velmoran_2026-01-06_14-03-07.log"})) << c.size;
    } else {
      EXPECT_EQ(names, (std::set<std::string>{"velmoran.log"})) << c.size;
    }
  }
}

TEST(LogRotation, PrunesOldestRotatedFilesAndLeavesOthersAlone) {
  struct Case {
    int present;
    int deleted;
  };
  // At most 18 older rotated files stay beside the one rotated now: of 18 none goes, of 25 the 7
  // oldest go.
  for (const Case c : {Case{18, 0}, Case{25, 7}}) {
    TempDir dir;
    std::vector<std::string> rotated;
    for (int i = 0; i < c.present; ++i) {
      // The day is padded to two digits so that the order of names is the order of dates; index 0
      // is the oldest.
      rotated.push_back("velmoran_2025-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "_10-00-00.log");
      write_file(dir / rotated.back(), "old");
    }
    // Not rotated files: never touched.
    for (const char* other : {"velmoran_x.log.bak", "velmoran.txt", "other_2020.log", "velmoranlog.log"})
      write_file(dir / other, "keep");
    // Above the limit, so this start adds a rotated file of its own to those already there.
    write_file(dir / "velmoran.log", std::string(60'000, 'x'));

    ASSERT_TRUE(log::rotate_at_startup(dir.path(), at(2026, 1, 6, 14, 3, 7)));
    ASSERT_TRUE(log::init_file_logging(dir.path()));
    log::shutdown_file_logging();

    const auto names = names_in(dir.path());
    for (int i = 0; i < c.present; ++i) EXPECT_EQ(names.count(rotated[i]), i < c.deleted ? 0u : 1u) << rotated[i];
    for (const char* other : {"velmoran_x.log.bak", "velmoran.txt", "other_2020.log", "velmoranlog.log"})
      EXPECT_EQ(names.count(other), 1u) << other;
    int rotated_now = 0;
    for (const auto& n : names)
      if (n.starts_with("velmoran_") && n.ends_with(".log")) ++rotated_now;
    // 18 older files and the new one make 19 in both cases; velmoran.log does not count, as it
    // lacks the underscore.
    EXPECT_EQ(rotated_now, std::min(c.present, 18) + 1);
    // The file is there again and empty: rotation moved the old one away and opening the log made
    // a new one.
    EXPECT_EQ(fs::file_size(dir / "velmoran.log"), 0u);
  }
}

TEST(LogRotation, NameCollisionKeepsTheEarlierFileAsBak) {
  TempDir dir;
  const auto when = at(2026, 3, 1, 9, 0, 0);
  // Takes the very name that the rotation below will want, as two starts within one second would.
  write_file(dir / "velmoran_2026-03-01_09-00-00.log", "first");
  write_file(dir / "velmoran.log", std::string(50'001, 'y'));
  ASSERT_TRUE(log::rotate_at_startup(dir.path(), when));
  EXPECT_EQ(read_file(dir / "velmoran_2026-03-01_09-00-00.log.bak"), "first");
  EXPECT_EQ(read_file(dir / "velmoran_2026-03-01_09-00-00.log").size(), 50'001u);
  EXPECT_FALSE(fs::exists(dir / "velmoran.log"));
}

TEST(LogFile, IsOwnerOnlyWhetherNewOrKeptFromAnEarlierStart) {
  for (const bool kept : {false, true}) {
    TempDir dir;
    if (kept) {
      write_file(dir / "velmoran.log", "earlier start\n");
      // Sets the wider mode explicitly, whatever the umask is, so the check below proves that
      // opening the log narrows an existing file.
      fs::permissions(dir / "velmoran.log", static_cast<fs::perms>(0644), fs::perm_options::replace);
    }
    log::set_stdout_enabled(false);
    ASSERT_TRUE(log::init_file_logging(dir.path()));
    log::info("velmoran_lib", "line");
    log::shutdown_file_logging();
    log::set_stdout_enabled(true);
    EXPECT_EQ(fs::status(dir / "velmoran.log").permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << (kept ? "kept file" : "new file");
    EXPECT_EQ(fs::status(dir.path()).permissions(), fs::perms::owner_all);
    EXPECT_NE(read_file(dir / "velmoran.log").find("line"), std::string::npos);
    if (kept) {
      // A file kept from an earlier start is continued, not emptied.
      EXPECT_TRUE(read_file(dir / "velmoran.log").starts_with("earlier start\n"));
    }
  }
}

TEST(LogLines, FormatAndThresholds) {
  TempDir dir;
  log::set_stdout_enabled(false);
  ASSERT_TRUE(log::init_file_logging(dir.path()));
  // Debug lines pass for `velmoran_lib` and for targets below it after `::`; other targets start
  // at info. `velmoran_libx` only shares the first letters, so its line is dropped, and trace is
  // dropped even for the program's own targets.
  log::debug("velmoran_lib::x", "own debug");
  log::debug("velmoran_lib", "root debug");
  log::debug("hyper::client", "library debug");
  log::debug("velmoran_libx", "lookalike debug");
  log::info("hyper::client", "library info");
  log::trace("velmoran_lib::commands::database", "trace");
  log::warn("velmoran_lib::db", "warning");
  log::error("velmoran_lib::error", "Database error: boom");
  log::shutdown_file_logging();
  log::set_stdout_enabled(true);

  const std::string text = read_file(dir / "velmoran.log");
  const std::regex line(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[(ERROR|WARN|INFO|DEBUG)\]\[[^\]]+\] .*)");
  std::vector<std::string> lines;
  std::size_t start = 0;
  // After the loop `start` is just past the last LF, so it equals the text's size only if no
  // unfinished line is left.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  EXPECT_EQ(start, text.size()) << "every line ends with LF";
  EXPECT_EQ(text.find('\r'), std::string::npos);
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;

  std::vector<std::string> tails;
  // Cuts off the date and time, which change with each run: "[YYYY-MM-DD]" is 12 characters and
  // "[HH:MM:SS]" is 10.
  for (const auto& l : lines) tails.push_back(l.substr(22));
  EXPECT_EQ(tails, (std::vector<std::string>{"[DEBUG][velmoran_lib::x] own debug", "[DEBUG][velmoran_lib] root debug",
                                             "[INFO][hyper::client] library info", "[WARN][velmoran_lib::db] warning",
                                             "[ERROR][velmoran_lib::error] Database error: boom"}));
}
