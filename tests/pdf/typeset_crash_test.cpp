// A patient record export and an invoice preview killed at each of their steps:
// what the typesetter had of the patient stays in the program's own folder, and
// the next start removes it, so that nothing of the patient's is left in the clear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "helpers/practice.hpp"
#include "helpers/store.hpp"

namespace velmoran::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "Quirinus Zwetschgenbaum";

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below `dir` whose bytes hold the patient's name or street.
std::vector<std::string> files_with_the_patient(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string bytes = contents(it->path());
    if (bytes.find(kName) != std::string::npos || bytes.find("Lindenweg 3") != std::string::npos)
      found.push_back(fs::relative(it->path(), dir).string());
  }
  return found;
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

TEST(TypesetCrash, AKillAtEachStepLeavesNothingOfThePatientAfterTheNextStart) {
  TempHome home;
  practice::seed_practice(home, {kName}, {{1, "2024-01-12", "10:00", "870"}});
  Store(home).exec(
      "INSERT INTO rechnungen (id, patient_id, rechnungsnummer, rechnungsdatum, status) "
      "VALUES (1, 1, '2024-0001', '2024-01-15', 'entwurf')");
  const fs::path typeset = home.path() / ".cache/com.example.velmoran/typeset";
  struct Way {
    const char* name;
    std::string call;
    std::vector<const char*> points;
  } ways[] = {
      {"patient record export",
       call("export_patient_pdf", {{"patientId", 1}}),
       {"typeset-source-written", "process-started", "typeset-output-written", "export-temporary-written"}},
      {"invoice preview",
       call("generate_rechnung_svg", {{"rechnungId", 1}}),
       {"typeset-source-written", "process-started", "typeset-output-written"}},
  };
  int kills = 0;
  for (const auto& way : ways) {
    for (const char* point : way.points) {
      SCOPED_TRACE(std::string(way.name) + " killed at " + point);
      auto run =
          run_invoke(home, {practice::unlock(), way.call}, {"--no-exit"}, {std::string("VELMORAN_STOP_AT=") + point});
      ASSERT_EQ(run.exit_code, -1) << run.stderr_text;
      ++kills;
      // The typesetter does not outlive the program.
      for (int i = 0; i < 200 && processes_in(home.path()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(processes_in(home.path()), 0u);
      // What is left lies in the program's own folder only, readable by its owner only.
      struct stat st {};
      ASSERT_EQ(::stat(typeset.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      for (const auto& left : files_with_the_patient(home.path())) {
        EXPECT_TRUE(left.starts_with(".cache/com.example.velmoran/typeset/run-") ||
                    left.starts_with("Documents/Velmoran/Patientenakten/."))
            << left;
        ASSERT_EQ(::stat((home.path() / left).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u) << left;
      }
      if (std::string(point) == "typeset-source-written") {
        EXPECT_FALSE(files_with_the_patient(typeset).empty()) << "the kill came after the source was written";
      }

      // The next start clears it.
      auto next = run_invoke(home, {call("database_exists", {})}, {"--no-exit"});
      ASSERT_EQ(next.exit_code, 0) << next.stderr_text;
      EXPECT_EQ(files_with_the_patient(home.path()), std::vector<std::string>{});
      EXPECT_TRUE(fs::is_empty(typeset));
    }
  }
  // A compilation after all that still works and leaves nothing behind.
  auto after = run_invoke(home, {practice::unlock(), ways[1].call}, {"--no-exit"});
  ASSERT_EQ(after.replies.size(), 2u) << after.stderr_text;
  EXPECT_TRUE(after.replies[1].ok) << after.replies[1].text;
  EXPECT_TRUE(fs::is_empty(typeset));
  EXPECT_EQ(kills, 7);
}

}  // namespace
}  // namespace velmoran::test
