/*
 * Checks that saving a file either puts the complete new content in place or changes nothing that
 * was there. The first test goes through successful writes and a replacement on one target. The
 * second runs a table of obstacles, each in a folder of its own: it arranges the obstacle, notes
 * the state, saves, and compares. Folder listings are compared whole, so a temporary file left
 * behind fails the test.
 */
#include "host/atomic_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/temp_dir.hpp"

namespace velmoran::host {
namespace {

namespace fs = std::filesystem;
using velmoran::test::TempDir;

// Only a view: the characters of s have to live until the call that reads them is over.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void put(const fs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Names in the folder, so that a stray temporary file shows.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicFile, WritesCreateAndReplaceWithoutLeavingTemporaries) {
  TempDir dir;
  const fs::path target = dir / "Rechnung.pdf";
  ASSERT_TRUE(write_atomically(target, bytes_of("erste Fassung")));
  EXPECT_EQ(read(target), "erste Fassung");
  // A newly created file is readable and writable by its owner alone (0600).
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Takes the temporary name in advance, as an interrupted save would; the next write has to get
  // past it, and the listing below shows that it is gone.
  put(temporary_beside(target), "Rest eines abgebrochenen Speicherns");
  ASSERT_TRUE(write_atomically(target, bytes_of("zweite")));
  EXPECT_EQ(read(target), "zweite");
  // Empty content is a valid write that leaves an empty file, not an error.
  ASSERT_TRUE(write_atomically(target, bytes_of("")));
  EXPECT_EQ(read(target), "");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"Rechnung.pdf"});

  // A finished file beside the target takes its place.
  const fs::path finished = dir / "password.key.new";
  put(finished, "neu");
  ASSERT_TRUE(replace_with(finished, target));
  EXPECT_EQ(read(target), "neu");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"Rechnung.pdf"});
}

// Every case fails without file permissions, so it holds when the tests run as root.
TEST(AtomicFile, FailedWritesKeepTheOldBytesAndLeaveNoTemporary) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir, const fs::path& target)> arrange;
    std::function<FileStatus(const fs::path& target)> save;
    std::errc expected;
  };
  const auto write = [](const fs::path& t) { return write_atomically(t, bytes_of("neue Bytes")); };
  // A folder under the temporary name stops the write before the target is touched. A folder under
  // the target's own name, even an empty one, stops the step that puts the new file in place,
  // since a file cannot be renamed over a folder.
  const Case cases[] = {
      {"temporary name taken by a folder",
       [](const fs::path&, const fs::path& t) { fs::create_directories(temporary_beside(t) / "inhalt"); }, write,
       std::errc::is_a_directory},
      {"target is a non-empty folder",
       [](const fs::path&, const fs::path& t) {
         // The loop has already made the target a file, and no folder can be created under that
         // name until it is gone.
         fs::remove(t);
         fs::create_directories(t / "inhalt");
       },
       write, std::errc::is_a_directory},
      {"target is an empty folder",
       [](const fs::path&, const fs::path& t) {
         fs::remove(t);
         fs::create_directory(t);
       },
       write, std::errc::is_a_directory},
      {"folder missing", [](const fs::path&, const fs::path&) {},
       [](const fs::path& t) { return write_atomically(t.parent_path() / "fehlt" / "x.pdf", bytes_of("neu")); },
       std::errc::no_such_file_or_directory},
      {"replacement missing", [](const fs::path&, const fs::path&) {},
       [](const fs::path& t) { return replace_with(t.parent_path() / "fehlt.new", t); },
       std::errc::no_such_file_or_directory},
      {"replacement over a non-empty folder",
       [](const fs::path& dir, const fs::path& t) {
         put(dir / "fertig.new", "neu");
         fs::remove(t);
         fs::create_directories(t / "inhalt");
       },
       [](const fs::path& t) { return replace_with(t.parent_path() / "fertig.new", t); }, std::errc::is_a_directory},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path target = dir / "Akte.pdf";
    put(target, "alte Bytes");
    c.arrange(dir.path(), target);
    // Taken after arrange, so the obstacle itself belongs to the expected state.
    const auto before = listing(dir.path());
    const bool was_file = fs::is_regular_file(target);

    const FileStatus r = c.save(target);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), std::make_error_code(c.expected)) << c.what << ": " << r.error().message();
    // Where arrange turned the target into a folder there are no old bytes to read; the folder
    // must still be there, with its content or still empty.
    if (was_file)
      EXPECT_EQ(read(target), "alte Bytes") << c.what;
    else
      EXPECT_TRUE(fs::exists(target / "inhalt") || fs::is_empty(target)) << c.what;
    auto after = listing(dir.path());
    std::erase(after, "fertig.new");  // a failed replacement gives its file up
    auto expected = before;
    // Dropped from both lists: before was Akte.pdf and fertig.new, and what is compared is
    // Akte.pdf alone.
    std::erase(expected, "fertig.new");
    EXPECT_EQ(after, expected) << c.what << ": nothing left behind, nothing removed";
  }
}

}  // namespace
}  // namespace velmoran::host
