// A patient record export and an invoice preview killed at each of their steps, and
// at every system call that changes a file: what the typesetter had of the patient
// stays in the program's own folder, and the next start removes it, so that nothing
// of the patient's is left in the clear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "helpers/kill_tracer.hpp"
#include "helpers/practice.hpp"
#include "helpers/store.hpp"

namespace velmoran::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPatientName = "Quirinus Zwetschgenbaum";

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below `dir` whose bytes or name hold the patient's name or street (an
// export's bytes are compressed: its name tells what it holds).
std::vector<std::string> files_with_the_patient(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string text = it->path().filename().string() + "\n" + contents(it->path());
    if (text.find(kPatientName) != std::string::npos || text.find("Lindenweg 3") != std::string::npos)
      found.push_back(fs::relative(it->path(), dir).string());
  }
  return found;
}

// A patient record export that was written to its end: the user's own document.
bool finished_export(const std::string& path) {
  return path.starts_with("Documents/Velmoran/Patientenakten/Patientenakte_");
}

// Processes still working in a folder below `dir` (a typesetter that outlived the kill).
std::size_t processes_in(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::error_code ignore;
    const fs::path cwd = fs::read_symlink(e.path() / "cwd", ignore);
    if (!ignore && cwd.string().starts_with(dir.string())) ++n;
  }
  return n;
}

// A home with one patient and an invoice draft of hers, and the two ways that
// typeset her data.
struct Ways {
  struct Way {
    const char* name;
    std::string call;
    std::vector<const char*> points;
  };
  TempHome home;
  fs::path typeset = home.path() / ".cache/com.example.velmoran/typeset";
  std::vector<Way> ways;

  Ways() {
    practice::seed_practice(home, {kPatientName}, {{1, "2024-01-12", "10:00", "870"}});
    Store(home).exec(
        "INSERT INTO rechnungen (id, patient_id, rechnungsnummer, rechnungsdatum, status) "
        "VALUES (1, 1, '2024-0001', '2024-01-15', 'entwurf')");
    ways = {
        {"patient record export",
         call("export_patient_pdf", {{"patientId", 1}}),
         {"typeset-source-written", "process-started", "typeset-output-written", "export-temporary-written"}},
        {"invoice preview",
         call("generate_rechnung_svg", {{"rechnungId", 1}}),
         {"typeset-source-written", "process-started", "typeset-output-written"}},
    };
  }

  // After a kill: no typesetter outlives the program; what holds the patient lies
  // in the program's own folder only, readable by its owner only; the next start
  // removes it.
  void expect_nothing_left_after_the_next_start() const {
    for (int i = 0; i < 200 && processes_in(home.path()) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(processes_in(home.path()), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(typeset.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto& left : files_with_the_patient(home.path())) {
      EXPECT_TRUE(left.starts_with(".cache/com.example.velmoran/typeset/run-") ||
                  left.starts_with("Documents/Velmoran/Patientenakten/.") || finished_export(left))
          << left;
      ASSERT_EQ(::stat((home.path() / left).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0077, 0u) << left;
    }
    // What the typesetter wrote is compressed (no name to find in it): all of the
    // folder is the owner's.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(typeset, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (::lstat(it->path().c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mode & 0077, 0u) << fs::relative(it->path(), home.path()).string();
      }
    }
    auto next = run_invoke(home, {call("database_exists", {})}, {"--no-exit"});
    ASSERT_EQ(next.exit_code, 0) << next.stderr_text;
    auto left = files_with_the_patient(home.path());
    std::erase_if(left, finished_export);
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(typeset));
  }

  // A compilation after all that still works and leaves nothing behind.
  void expect_a_compilation_to_work(const Way& way) const {
    auto after = run_invoke(home, {practice::unlock(), way.call}, {"--no-exit"});
    ASSERT_EQ(after.replies.size(), 2u) << after.stderr_text;
    EXPECT_TRUE(after.replies[1].ok) << after.replies[1].text;
    EXPECT_TRUE(fs::is_empty(typeset));
  }
};

int failures_so_far() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

TEST(TypesetCrash, AKillAtEachStepLeavesNothingOfThePatientAfterTheNextStart) {
  Ways w;
  int kills = 0;
  for (const auto& way : w.ways) {
    for (const char* point : way.points) {
      SCOPED_TRACE(std::string(way.name) + " killed at " + point);
      auto run =
          run_invoke(w.home, {practice::unlock(), way.call}, {"--no-exit"}, {std::string("VELMORAN_STOP_AT=") + point});
      ASSERT_EQ(run.exit_code, -1) << run.stderr_text;
      ++kills;
      if (std::string(point) == "typeset-source-written") {
        EXPECT_FALSE(files_with_the_patient(w.typeset).empty()) << "the kill came after the source was written";
      }
      w.expect_nothing_left_after_the_next_start();
    }
  }
  w.expect_a_compilation_to_work(w.ways[1]);
  EXPECT_EQ(kills, 7);
}

// The same at every system call that changes a file, of the program and of the
// typesetter, from the unlock's reply on: a first run lists them, then one run is
// killed at each, before the call runs.
void kill_at_every_file_change(std::size_t way_index) {
  if (const std::string why = kill_tracer_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Ways w;
  const auto& way = w.ways[way_index];
  const std::vector<std::string> calls = {practice::unlock(), way.call};
  const auto listing = run_invoke_traced(w.home, calls, {"--no-exit"}, 0);
  ASSERT_EQ(listing.run.replies.size(), 2u) << listing.run.stderr_text;
  ASSERT_TRUE(listing.run.replies[1].ok) << listing.run.replies[1].text;
  ASSERT_FALSE(listing.calls.empty());
  ASSERT_TRUE(fs::is_empty(w.typeset));
  const std::size_t total = listing.calls.size();
  std::size_t tried = 0, held = 0, past_the_end = 0;
  for (std::size_t n = 1; n <= total; ++n) {
    const int before = failures_so_far();
    auto run = run_invoke_traced(w.home, calls, {"--no-exit"}, n);
    ASSERT_FALSE(run.run.replies.empty()) << "no unlock after the kill before call " << n;
    EXPECT_TRUE(run.run.replies[0].ok) << "after the kill before call " << n << ": " << run.run.replies[0].text;
    if (!run.killed) {
      // This run changed fewer files (threads took another order): it ran to its end.
      ++past_the_end;
      ASSERT_EQ(run.run.replies.size(), 2u) << run.run.stderr_text;
      EXPECT_TRUE(run.run.replies[1].ok) << run.run.replies[1].text;
      continue;
    }
    ++tried;
    SCOPED_TRACE(std::string(way.name) + " killed before call " + std::to_string(n) + "/" + std::to_string(total) +
                 ": " + run.calls.back());
    EXPECT_EQ(run.run.exit_code, -1);
    EXPECT_FALSE(run.outlived) << "the typesetter lived on after the program was killed";
    w.expect_nothing_left_after_the_next_start();
    if (failures_so_far() == before) ++held;
  }
  w.expect_a_compilation_to_work(way);
  std::string list;
  for (const auto& c : listing.calls) list += "\n  " + c;
  std::cout << way.name << ": " << total << " file-changing calls, " << tried << " kills tried, " << held << " held, "
            << past_the_end << " runs with fewer calls" << list << std::endl;
  ::testing::Test::RecordProperty("calls", static_cast<int>(total));
  ::testing::Test::RecordProperty("kills_tried", static_cast<int>(tried));
  ::testing::Test::RecordProperty("kills_held", static_cast<int>(held));
  EXPECT_EQ(held, tried);
}

TEST(TypesetCrash, APatientRecordExportKilledAtEveryFileChangeLeavesNothingAfterTheNextStart) {
  kill_at_every_file_change(0);
}

TEST(TypesetCrash, AnInvoicePreviewKilledAtEveryFileChangeLeavesNothingAfterTheNextStart) {
  kill_at_every_file_change(1);
}

}  // namespace
}  // namespace velmoran::test
