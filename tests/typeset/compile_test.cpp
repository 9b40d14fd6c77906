// Typesetting through the real typst binary.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "host/logging.hpp"
#include "typeset/compile.hpp"
#include "typeset/document_world.hpp"
#include "helpers/temp_dir.hpp"
#include "helpers/typeset.hpp"

namespace velmoran::typeset {
namespace {

using namespace velmoran::typeset::test;
using Clock = std::chrono::steady_clock;

// Gives each test its own folder tree and points TMPDIR, the cache folder and the working folder
// into it, so that TearDown can look for leftovers in known places. Environment and working folder
// belong to the whole process, so two tests of this fixture must not run at once in one process.
class Typeset : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = make_temp_dir("velmoran-typeset-test");
    tmp_ = base_ / "tmp";
    work_ = base_ / "work";
    fs::create_directories(tmp_);
    fs::create_directories(work_);
    // Copied into a string, since the pointer from getenv may not survive the setenv that follows.
    // A variable that was not set stays nullopt, and TearDown then removes it instead of setting
    // it to an empty value.
    if (const char* t = std::getenv("TMPDIR")) old_tmpdir_ = t;
    ::setenv("TMPDIR", tmp_.c_str(), 1);  // nothing of a compilation may land here
    if (const char* c = std::getenv("XDG_CACHE_HOME")) old_cache_ = c;
    ::setenv("XDG_CACHE_HOME", (base_ / "cache").c_str(), 1);  // the program's own folder is below it
    old_cwd_ = fs::current_path();
    // The working folder differs from the document root, so a file placed in work_ shows whether a
    // relative path was wrongly resolved against the process.
    fs::current_path(work_);
  }

  void TearDown() override {
    // Must come before remove_all, or the process would stand in a deleted folder and the next
    // SetUp could not read its current path.
    fs::current_path(old_cwd_);
    // Names are collected instead of counted so that the failure message can list them.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp_)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);
    // Every compilation ran in the program's own folder and took its run folder with it.
    if (const fs::path own = base_ / "cache/com.example.velmoran/typeset"; fs::exists(own)) {
      // Masked to the nine permission bits, which must be 0700: the owner may do everything, group
      // and others nothing.
      EXPECT_EQ((fs::status(own).permissions() & fs::perms::all), fs::perms::owner_all);
      EXPECT_TRUE(fs::is_empty(own)) << "left behind in " << own;
    }
    if (old_cache_) {
      ::setenv("XDG_CACHE_HOME", old_cache_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::remove_all(base_);
  }

  // The counter gives each call a new name, out-1.pdf, then out-2.pdf, so a test can keep several
  // results. The files go away with base_.
  fs::path save(const std::vector<std::uint8_t>& pdf) {
    const fs::path p = work_ / fmt::format("out-{}.pdf", ++saved_);
    write_bytes(p, pdf);
    return p;
  }
  // The dash makes pdftotext write to standard output, which run_tool returns.
  std::string pdf_text(const std::vector<std::uint8_t>& pdf) {
    return run_tool("/usr/bin/pdftotext", {save(pdf).string(), "-"});
  }

  fs::path base_, tmp_, work_, old_cwd_;
  // nullopt means that the variable was not set before the test.
  std::optional<std::string> old_tmpdir_, old_cache_;
  int saved_ = 0;
};

// Expects a failed compilation and returns its details. On an unexpected success it records a
// failure and returns an empty string, because error() must not be read then; the caller's
// comparisons go on and fail as well.
std::string error_text(const Result<std::vector<std::uint8_t>>& r) {
  EXPECT_FALSE(r.has_value());
  if (r.has_value()) return {};
  EXPECT_EQ(r.error().kind(), AppError::Kind::PdfGeneration);
  return r.error().details();
}

TEST_F(Typeset, PlainTextBecomesPdf) {
  auto pdf = compile_pdf("Hallo");
  ASSERT_TRUE(pdf.has_value()) << pdf.error().details();
  // Guards the next line, which reads four bytes from the start.
  ASSERT_GE(pdf->size(), 4u);
  EXPECT_EQ(std::string(pdf->begin(), pdf->begin() + 4), "%PDF");
  EXPECT_NE(pdf_text(*pdf).find("Hallo"), std::string::npos);
}

TEST_F(Typeset, LiberationSansIsFoundAndEmbedded) {
  auto pdf = compile_pdf("#set text(font: \"Liberation Sans\")\nRechnung für Frau Müller");
  ASSERT_TRUE(pdf.has_value()) << pdf.error().details();
  // Saved once because two tools read the same file.
  const fs::path file = save(*pdf);
  EXPECT_NE(run_tool("/usr/bin/pdftotext", {file.string(), "-"}).find("Rechnung für Frau Müller"), std::string::npos);
  // A substring search, since an embedded subset carries a tag in front of its font name, and the
  // name in the PDF has no space.
  EXPECT_NE(run_tool("/usr/bin/pdffonts", {file.string()}).find("LiberationSans"), std::string::npos);
}

TEST_F(Typeset, SvgPagesComeInPageOrder) {
  for (int pages : {3, 12}) {  // 12: the engine pads the page numbers of its file names
    std::string markup;
    // The width identifies the page: page 1 is 101pt wide, page 12 is 112pt. If names without
    // padding were sorted as text, page 10 would come before page 2 and the second result would be
    // 110 wide.
    for (int i = 1; i <= pages; ++i) markup += fmt::format("#page(width: {}pt, height: 80pt)[Seite {}]\n", 100 + i, i);
    auto svgs = compile_svg_pages(markup);
    ASSERT_TRUE(svgs.has_value()) << svgs.error().details();
    ASSERT_EQ(svgs->size(), static_cast<std::size_t>(pages));
    for (int i = 1; i <= pages; ++i) {
      const std::string& svg = (*svgs)[static_cast<std::size_t>(i - 1)];
      EXPECT_TRUE(svg.starts_with("<svg")) << i;
      EXPECT_NE(svg.find(fmt::format("width=\"{}\"", 100 + i)), std::string::npos) << "page " << i;
    }
  }
}

TEST_F(Typeset, ExternalPackagesAreRefused) {
  // Put into a virtual file below, so that a package import outside the main text has to be caught
  // too.
  const std::string in_module = "#import \"@preview/tablex:0.0.8\": tablex\n";
  struct Case {
    std::string markup;
    std::vector<VirtualFile> files;
  };
  const std::vector<Case> cases = {
      {"#import \"@preview/example:0.1.0\": *\nHallo", {}},
      {"Text\n#include \"@local/briefkopf:1.0.0\"", {}},
      {"#import \"@irgendwas\"", {}},
      {"#include \"teil.typ\"", {{"teil.typ", std::vector<std::uint8_t>(in_module.begin(), in_module.end())}}},
      // A computed name is only seen by the engine, which runs without network.
      {"#let pkg = \"@pre\" + \"view/example:0.1.0\"\n#import pkg: *", {}},
  };
  for (const auto& c : cases) {
    const std::string text = error_text(compile_pdf(c.markup, c.files));
    // The opening bracket belongs to the list form of diagnostics, so a refusal looks alike
    // whether it came before the engine ran or from the engine.
    EXPECT_TRUE(text.starts_with("Fehler beim Kompilieren des Typst-Dokuments: [")) << text;
    EXPECT_NE(text.find("External packages are not supported"), std::string::npos) << text;
  }
  // The SVG entry point is a separate call and must refuse as well; one case is enough to show it.
  auto svg = compile_svg_pages(cases[0].markup);
  ASSERT_FALSE(svg.has_value());
  EXPECT_NE(svg.error().details().find("External packages are not supported"), std::string::npos);
}

TEST_F(Typeset, NothingOutsideThePrivateRootCanBeRead) {
  // Exists in the working folder, so the last case would compile, and error_text would fail, if
  // that folder were the document root.
  write_text(work_ / "notizen.txt", "vertraulich");
  struct Case {
    std::string markup;
    std::string expected;
  };
  // Paths that climb above the root are denied, even after first going down: "sub/../../x.txt" is
  // one step down and two up. An absolute path starts at the document root, so "/etc/hostname" is
  // looked up as ./etc/hostname and not found.
  const std::vector<Case> cases = {
      {"#image(\"../x.png\")", "failed to load file (access denied)"},
      {"#read(\"sub/../../x.txt\")", "failed to load file (access denied)"},
      {"#read(\"/etc/hostname\")", "file not found (searched at ./etc/hostname)"},
      // the process's working folder is not the document root
      {"#read(\"notizen.txt\")", "file not found (searched at ./notizen.txt)"},
  };
  for (const auto& c : cases) {
    const std::string text = error_text(compile_pdf(c.markup));
    EXPECT_TRUE(text.starts_with("Fehler beim Kompilieren des Typst-Dokuments: [SourceDiagnostic { severity: Error"))
        << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(text.find(tmp_.string()), std::string::npos) << "private folder shown: " << text;
  }
}

TEST_F(Typeset, VirtualFilesWinAndTheMainSourceIsTheGivenText) {
  // Decoys with the names used by the document. Their size of 5 by 5 and their text would show up
  // in the PDF if the working folder were read.
  write_bytes(work_ / "praxis_logo.png", make_png(5, 5));
  write_text(work_ / "main.typ", "Falsche Datei");
  const std::string fake_main = "Auch falsch";
  // Order matters, because a later entry for the same path replaces an earlier one. The logo must
  // therefore come out as 3 by 2, not 1 by 1, and the entry called main.typ must not displace the
  // markup passed as the first argument.
  const std::vector<VirtualFile> files = {
      {"praxis_logo.png", make_png(1, 1)},
      {"main.typ", std::vector<std::uint8_t>(fake_main.begin(), fake_main.end())},
      {"./praxis_logo.png", make_png(3, 2)},  // the same path: replaces the first logo
      {"../../ausbruch.txt", {'x'}},          // outside the root: never written (see TearDown)
  };
  auto pdf = compile_pdf("Hallo\n#image(\"praxis_logo.png\", width: 3cm)", files);
  ASSERT_TRUE(pdf.has_value()) << pdf.error().details();
  const fs::path file = save(*pdf);
  const std::string text = run_tool("/usr/bin/pdftotext", {file.string(), "-"});
  EXPECT_NE(text.find("Hallo"), std::string::npos);
  // Both spellings are searched because the two decoy texts differ in the case of the first
  // letter.
  EXPECT_EQ(text.find("falsch"), std::string::npos) << text;
  EXPECT_EQ(text.find("Falsch"), std::string::npos) << text;
  // pdfimages -list: a header of two lines, then one line per image with width and height.
  const std::string images = run_tool("/usr/bin/pdfimages", {"-list", file.string()});
  std::vector<std::string> lines;
  // Cuts at each newline and takes only lines that end in one, so there is no empty last entry.
  for (std::size_t p = 0, nl; (nl = images.find('\n', p)) != std::string::npos; p = nl + 1)
    lines.push_back(images.substr(p, nl - p));
  // Two header lines and one image; this also makes lines[2] valid.
  ASSERT_EQ(lines.size(), 3u) << images;
  std::istringstream row(lines[2]);
  std::string page, num, type;
  int width = 0, height = 0;
  // Page, number and type stand in front of the two values wanted and are read only to pass over
  // them.
  row >> page >> num >> type >> width >> height;
  EXPECT_EQ(width, 3) << images;
  EXPECT_EQ(height, 2) << images;
}

TEST_F(Typeset, ByteOrderMarksLeaveOtherSourcesButNotTheMainText) {
  // A mark before "=" keeps the line from being a heading, so the text shows whether
  // it was removed.
  const std::string part =
      "\xEF\xBB\xBF\xEF\xBB\xBF= Kapitel\n\nA\xEF\xBB\xBF"
      "B\n";
  // The part begins with two marks, so removing just one would still spoil its heading. Its
  // literal is split in front of B because B is a hex digit and would be taken into the escape
  // before it.
  auto pdf = compile_pdf("\xEF\xBB\xBF= Titel\n\n#include \"teil.typ\"",
                         std::vector<VirtualFile>{{"teil.typ", std::vector<std::uint8_t>(part.begin(), part.end())}});
  ASSERT_TRUE(pdf.has_value()) << pdf.error().details();
  const std::string text = pdf_text(*pdf);
  // A visible equals sign means the line was not read as a heading, so the mark in the main text
  // was kept. In the included part the sign must be gone.
  EXPECT_NE(text.find("= Titel"), std::string::npos) << text;
  EXPECT_NE(text.find("Kapitel"), std::string::npos) << text;
  EXPECT_EQ(text.find("= Kapitel"), std::string::npos) << text;
}

// system_clock counts in UTC, so rounding down to days gives the UTC date whatever TZ says.
std::string utc_date(std::chrono::system_clock::time_point t) {
  return fmt::format("{:%Y-%m-%d}", std::chrono::floor<std::chrono::days>(t));
}

TEST_F(Typeset, TodayIsTheUtcDateWithOffsetsUpTo25Hours) {
  // A zone whose date differs from UTC's right now, so that a local date would show.
  const auto before = std::chrono::system_clock::now();
  // Picks the zone by the hour. The signs in Etc names are reversed: Etc/GMT-14 is 14 hours ahead,
  // so from 12:00 UTC it is already tomorrow there (12 + 14 = 26). Etc/GMT+12 is 12 hours behind,
  // so before 12:00 UTC it is still yesterday.
  const auto utc_hour =
      std::chrono::duration_cast<std::chrono::hours>(before - std::chrono::floor<std::chrono::days>(before));
  const char* old_tz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer.
  const std::optional<std::string> saved_tz = old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
  ::setenv("TZ", utc_hour.count() >= 12 ? "Etc/GMT-14" : "Etc/GMT+12", 1);
  ::tzset();
  auto pdf = compile_pdf(
      "#datetime.today().display()\n\n#datetime.today(offset: 25).display()\n\n"
      "#datetime.today(offset: -25).display()");
  const auto after = std::chrono::system_clock::now();
  // The zone is restored before the first assertion, so a failure cannot leave it changed for
  // later tests.
  if (saved_tz) {
    ::setenv("TZ", saved_tz->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  ASSERT_TRUE(pdf.has_value()) << pdf.error().details();
  const std::string text = pdf_text(*pdf);
  using std::chrono::hours;
  bool shown = false;  // either side of a midnight passing during the run
  // The offset moves the time, not just the day: at 23:30 on the 1st, 25 hours more is 00:30 on
  // the 3rd.
  for (const auto& t : {before, after})
    shown =
        shown || text.starts_with(utc_date(t) + "\n" + utc_date(t + hours(25)) + "\n" + utc_date(t - hours(25)) + "\n");
  EXPECT_TRUE(shown) << "dates shown: " << text << " (UTC now " << utc_date(after) << ")";

  // One hour beyond the limit in either direction is an error, not a date.
  for (const char* markup : {"#datetime.today(offset: 26).display()", "#datetime.today(offset: -26).display()"}) {
    const std::string error = error_text(compile_pdf(markup));
    // Lines count from 1 and columns from 0. "#datetime." takes columns 0 to 9, so the position
    // 1:10 is where "today" begins.
    EXPECT_EQ(error,
              "Fehler beim Kompilieren des Typst-Dokuments: [SourceDiagnostic { severity: Error, span: main.typ:1:10, "
              "message: \"unable to get the current date\", trace: [], hints: [] }]");
  }
}

TEST_F(Typeset, WarningsAreDroppedAndErrorsComeInListForm) {
  std::vector<std::string> logged;
  // The sink holds a reference to logged, so it is taken off again right after the compilation and
  // before an assertion can leave the test.
  log::set_test_sink([&](const std::string& line) { logged.push_back(line); });
  ::testing::internal::CaptureStderr();
  auto pdf = compile_pdf("Hallo ** und __");  // two "no text within …" warnings
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  log::set_test_sink(nullptr);
  ASSERT_TRUE(pdf.has_value()) << pdf.error().details();
  EXPECT_EQ(stderr_text, "");
  // front() is evaluated only when the check fails, and then the list has an entry.
  EXPECT_TRUE(logged.empty()) << logged.front();

  // Both errors must be listed, not just the first. Column 8 lies directly behind the equals sign,
  // where the expression is missing.
  EXPECT_EQ(error_text(compile_pdf("#let x = \n#let y = \nText")),
            "Fehler beim Kompilieren des Typst-Dokuments: ["
            "SourceDiagnostic { severity: Error, span: main.typ:1:8, message: \"expected expression\", trace: [], "
            "hints: [] }, "
            "SourceDiagnostic { severity: Error, span: main.typ:2:8, message: \"expected expression\", trace: [], "
            "hints: [] }]");
  EXPECT_EQ(error_text(compile_pdf("#let f() = a-b\n#f()")),
            "Fehler beim Kompilieren des Typst-Dokuments: [SourceDiagnostic { severity: Error, span: main.typ:1:11, "
            "message: \"unknown variable: a-b\", trace: [Spanned { v: \"error occurred in this call of function `f`\", "
            "span: main.typ:2:1 }], hints: [\"if you meant to use subtraction, try adding spaces around the minus "
            "sign\"] }]");
}

// Searches the command line of each process for the folder. Arguments there are separated by zero
// bytes, hence the binary read into a string. Entries in /proc that are no process, or whose
// process has just ended, give an empty string and do not match.
bool typst_runs_in(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(folder.string()) != std::string::npos) return true;
  }
  return false;
}

TEST_F(Typeset, RunawayDocumentIsStoppedAtTheLimit) {
  const auto start = Clock::now();
  // Ten billion rounds cannot finish within the limit of 1000 ms, which the message gives as 1 s.
  auto pdf = compile_pdf("#let n = 0\n#for i in range(100000) { for j in range(100000) { n += 1 } }\n#n", {},
                         CompileOptions{std::chrono::milliseconds(1000)});
  const auto took = Clock::now() - start;
  EXPECT_EQ(error_text(pdf),
            "Fehler beim Kompilieren des Typst-Dokuments: Abgebrochen nach 1 s (Zeitlimit überschritten)");
  // The limit never fires early; a lower bound holds however slow the machine is.
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_FALSE(typst_runs_in(tmp_));
}

TEST_F(Typeset, ConcurrentCompilationsShareNothing) {
  constexpr int kRuns = 4;
  // Each slot starts as an error, so one left unfilled fails below. The vector has its full size
  // before the threads start and each thread writes only its own slot, so no lock is needed.
  std::vector<Result<std::vector<std::uint8_t>>> results(kRuns, std::unexpected(AppError::internal("not run")));
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    // i is captured by value because the loop changes it while the threads run.
    threads.emplace_back([i, &results] {
      const std::string word = fmt::format("Dokument{}", i);
      results[static_cast<std::size_t>(i)] =
          compile_pdf("#read(\"daten.txt\")",
                      std::vector<VirtualFile>{{"daten.txt", std::vector<std::uint8_t>(word.begin(), word.end())}});
    });
  }
  // The results may be read only after all the threads have ended.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    const auto& r = results[static_cast<std::size_t>(i)];
    ASSERT_TRUE(r.has_value()) << r.error().details();
    const std::string text = pdf_text(*r);
    // Every run used the same file name, daten.txt, with different content. A shared folder would
    // show as a foreign word, so each PDF is searched for all four words and may contain only its
    // own.
    for (int j = 0; j < kRuns; ++j)
      EXPECT_EQ(text.find(fmt::format("Dokument{}", j)) != std::string::npos, i == j) << i << ": " << text;
  }
}

// An installed copy runs the typesetter it carries; a build from its checkout the build's copy.
TEST(TypesetterProgram, BesideTheProgramFirstThenTheBuildsCopy) {
  velmoran::test::TempDir dir;
  // Does not exist, yet is expected back, so the fallback is returned without a check of its own.
  const fs::path built = "/nonexistent/build/typst";
  const fs::path beside = dir / "typst";
  EXPECT_EQ(typesetter_program(dir.path(), built), built) << "nothing beside the program";
  EXPECT_EQ(typesetter_program(fs::path(), built), built) << "program folder unknown";
  // Folders normally have execute bits, so a test of the permissions alone would accept this one.
  fs::create_directory(beside);
  EXPECT_EQ(typesetter_program(dir.path(), built), built) << "a folder named typst";
  fs::remove(beside);
  velmoran::test::write_file(beside, "#!/bin/sh\n");
  // The mode is replaced outright, so the result does not depend on the umask.
  fs::permissions(beside, static_cast<fs::perms>(0644), fs::perm_options::replace);
  EXPECT_EQ(typesetter_program(dir.path(), built), built) << "not executable";
  fs::permissions(beside, static_cast<fs::perms>(0755), fs::perm_options::replace);
  EXPECT_EQ(typesetter_program(dir.path(), built), beside);
}

}  // namespace
}  // namespace velmoran::typeset
