// The built-in template texts that the seed writes into every database.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "db/seed.hpp"
#include "templates/default_templates.hpp"
#include "store_fixtures.hpp"

namespace velmoran {
namespace {

using templates::default_template_content;

TEST(BuiltinTemplates, RechnungIsTheExactText) {
  const auto text = default_template_content("Rechnung");
  ASSERT_TRUE(text);
  // Sizes are in bytes, so an umlaut counts as two and each line end as two. Any edit of a
  // template has to be followed here and in the table below.
  EXPECT_EQ(text->size(), 903u);
  EXPECT_TRUE(text->starts_with(
      "#set page(margin: 2cm, header-ascent: 0%, header: [{{SEITENKOPF}}], footer: [{{SEITENFUSS}}])\r\n"));
  EXPECT_TRUE(text->ends_with("]\r\n"));
  EXPECT_NE(text->find("    *Empfänger:*\\\r\n{{PATIENT_INFO}}\r\n"), std::string::npos);
  EXPECT_EQ(text->find("{{BEGRUENDUNGEN}}"), std::string::npos);
}

TEST(BuiltinTemplates, SizesAndLineEndsOfAllSeven) {
  struct Expect {
    std::string_view name;
    std::size_t bytes, lines;
  };
  const Expect table[] = {{"Rechnung", 903, 63},      {"KVBW-Einwilligung", 7087, 153}, {"Dokument", 431, 42},
                          {"Patientenakte", 731, 36}, {"Mahnung1", 1265, 72},           {"Mahnung2", 1113, 72},
                          {"Mahnung3", 1442, 74}};
  for (const auto& e : table) {
    const auto text = default_template_content(e.name);
    ASSERT_TRUE(text) << e.name;
    EXPECT_EQ(text->size(), e.bytes) << e.name;
    const auto lf = static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n'));
    const auto crlf = [&] {
      std::size_t n = 0;
      // Steps over both bytes of a pair before searching on, so each CR LF counts once.
      for (std::size_t p = text->find("\r\n"); p != std::string::npos; p = text->find("\r\n", p + 2)) ++n;
      return n;
    }();
    EXPECT_EQ(lf, e.lines) << e.name;
    // Both counts equal the same number, so there is no LF without its CR.
    EXPECT_EQ(crlf, e.lines) << e.name << ": every line ends with CR LF";
    EXPECT_TRUE(text->ends_with("\r\n")) << e.name;
    EXPECT_EQ(text->find("{{MAHNGEBUEHR}}"), std::string::npos) << e.name;
  }
  // The consent form has no placeholder at all, unlike the invoice, so not even an opening brace
  // pair may occur.
  EXPECT_EQ(default_template_content("KVBW-Einwilligung")->find("{{"), std::string::npos);
}

TEST(BuiltinTemplates, OnlyTheSevenExactNamesHaveText) {
  for (std::string_view name : db::kDefaultTemplateNames) EXPECT_TRUE(default_template_content(name)) << name;
  // Names match exactly: another case, a trailing blank, a file extension or an empty name finds
  // no text.
  for (std::string_view name : {"rechnung", "Rechnung ", "", "Mahnung4", "Rechnung.typ", "RECHNUNG"})
    EXPECT_FALSE(default_template_content(name)) << "'" << name << "'";
}

// A failing command does not stop the test here. Its exit status is added to the output, so it
// appears in the message of whichever check fails afterwards.
std::string run(const std::string& cmd) {
  int status = 0;
  std::string out = test::run_command(cmd, &status);
  if (status != 0) out += "\n[exit status " + std::to_string(status) + "]";
  return out;
}

class BuiltinTemplateCompiles : public ::testing::TestWithParam<std::string_view> {};

// Each text compiles as it stands: placeholders are plain text to the typesetter.
TEST_P(BuiltinTemplateCompiles, WithTheTypesetterAndItsFont) {
  const std::string name(GetParam());
  test::TempDir dir;
  const std::string root = dir.path().string();
  std::ofstream(dir / "main.typ", std::ios::binary) << default_template_content(name).value();
  std::filesystem::create_directories(dir / "cache");
  std::filesystem::create_directories(dir / "data");

  // Cache and data folders point into the temporary folder, which keeps the user's own out of the
  // run. VELMORAN_TYPST_BIN is a string literal that joins its neighbours at compile time.
  const std::string compile = "cd '" + root + "' && env TZ=UTC XDG_CACHE_HOME='" + root + "/cache' XDG_DATA_HOME='" +
                              root + "/data' '" VELMORAN_TYPST_BIN "' compile --root '" + root +
                              "' --diagnostic-format short main.typ out.pdf 2>&1";
  const std::string diagnostics = run(compile);
  // Without the PDF the two tools below would have nothing to read, so the test ends here and
  // shows what the typesetter said.
  ASSERT_TRUE(std::filesystem::exists(dir / "out.pdf")) << diagnostics;
  EXPECT_EQ(diagnostics.find("error"), std::string::npos) << diagnostics;

  const std::string fonts = run("pdffonts '" + root + "/out.pdf' 2>&1");
  const std::string pages = run("pdfinfo '" + root + "/out.pdf' 2>&1");
  // The consent form is the exception: it is set in New Computer Modern and takes two pages, where
  // the others take one. The line end after the number keeps 2 from matching 20.
  if (name == "KVBW-Einwilligung") {
    EXPECT_NE(fonts.find("NewCM10-Regular"), std::string::npos) << fonts;
    EXPECT_NE(pages.find("Pages:           2\n"), std::string::npos) << pages;
  } else {
    // Every embedded font is a Liberation Sans face: nothing fell back to a built-in font.
    std::istringstream lines(fonts);
    std::string line;
    int faces = 0;
    for (int n = 0; std::getline(lines, line); ++n) {
      if (n < 2 || line.empty()) continue;  // the two header lines
      // An embedded subset has a tag and a plus sign before its name, as in
      // ABCDEF+LiberationSans-Bold, so the plus also shows that the face is embedded.
      EXPECT_NE(line.find("+LiberationSans"), std::string::npos) << line;
      ++faces;
    }
    // An empty font list would pass the loop without a single check.
    EXPECT_GT(faces, 0) << fonts;
    EXPECT_NE(pages.find("Pages:           1\n"), std::string::npos) << pages;
  }
}

INSTANTIATE_TEST_SUITE_P(All, BuiltinTemplateCompiles, ::testing::ValuesIn(db::kDefaultTemplateNames),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so KVBW-Einwilligung becomes KVBW_Einwilligung.
                           std::string n(info.param);
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
}  // namespace velmoran
