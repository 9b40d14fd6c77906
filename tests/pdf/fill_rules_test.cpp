// The filling rules every document shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/documents.hpp"
#include "typeset/fill.hpp"

namespace velmoran::typeset {
namespace {

// Pins the text rules that the document fillers build on, by calling the helpers directly with
// literal input, without a database or typesetter. Escaping keeps data from acting as markup;
// date, amount and logo formatting produce the pieces a placeholder receives, and the practice
// header combines escaping with optional lines. Input a formatter does not understand comes back
// unchanged or falls back to a default instead of raising an error.
TEST(FillRules, EscapeMarkupPrefixesEveryAsciiPunctuationOnly) {
  EXPECT_EQ(escape_markup("a\\b"), "a\\\\b");
  EXPECT_EQ(escape_markup("#[]$<>@"), "\\#\\[\\]\\$\\<\\>\\@");
  EXPECT_EQ(escape_markup("*fett* _kursiv_ `x` \"q\""), "\\*fett\\* \\_kursiv\\_ \\`x\\` \\\"q\\\"");
  EXPECT_EQ(escape_markup("15. Januar"), "15\\. Januar");
  EXPECT_EQ(escape_markup("{{LOGO}}"), "\\{\\{LOGO\\}\\}");
  EXPECT_EQ(escape_markup("Müller ÄÖÜß 123\nzwei"), "Müller ÄÖÜß 123\nzwei");
}

// Three dash-separated parts are needed, and month and day must parse as numbers. Only the month
// is range-checked, because it selects a name: 2024-02-31 becomes 31. Februar, while month 13
// returns the input as it was. The year is copied as text, so 02024 keeps its zero and an empty
// year stays empty.
TEST(FillRules, GermanDates) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-01-15", "15. Januar 2024"},
      {"2024-03-05", "5. März 2024"},
      {"2024-1-7", "7. Januar 2024"},
      {"2024-02-31", "31. Februar 2024"},
      {"02024-01-15", "15. Januar 02024"},
      {"-01-15", "15. Januar "},
      {"2024-12-+1", "1. Dezember 2024"},
      {"2024-13-01", "2024-13-01"},
      {"2024-00-10", "2024-00-10"},
      {"15.01.2024", "15.01.2024"},
      {"2024-01", "2024-01"},
      {"2024-01-15T10:00", "2024-01-15T10:00"},
      {"2024-01-15-1", "2024-01-15-1"},
      {"", ""},
      {"2024-01-99999999999", "2024-01-99999999999"},
      {"2024--15", "2024--15"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(format_german_date(in), out) << in;
}

TEST(FillRules, AmountsAndLogo) {
  EXPECT_EQ(format_amount(100.5), "100.50");
  EXPECT_EQ(format_amount(1234.5), "1234.50");
  EXPECT_EQ(format_amount(-43.72), "-43.72");
  EXPECT_EQ(format_amount(0.0), "0.00");
  // An amount that rounds to zero must not print as -0.00.
  EXPECT_EQ(format_amount(-0.001), "0.00");
  EXPECT_EQ(logo_extension("image/jpeg"), "jpg");
  EXPECT_EQ(logo_extension("image/svg+xml"), "svg");
  EXPECT_EQ(logo_extension("image/gif"), "gif");
  EXPECT_EQ(logo_extension("image/png"), "png");
  // Unlisted types, including known ones in another case, fall back to png.
  EXPECT_EQ(logo_extension("image/webp"), "png");
  EXPECT_EQ(logo_extension("IMAGE/JPEG"), "png");
  EXPECT_EQ(logo_block(logo_file_name("jpg")), "#image(\"praxis_logo.jpg\", width: 3cm)");
  EXPECT_EQ(logo_block(std::nullopt), "");
}

TEST(FillRules, PlaceholderReplacement) {
  EXPECT_EQ(replace_placeholder("a{{X}}b{{X}}{{Y}}", "{{X}}", "1"), "a1b1{{Y}}");
  // Only the inner match is replaced; the surplus outer braces remain.
  EXPECT_EQ(replace_placeholder("{{{X}}}", "{{X}}", "v"), "{v}");
  EXPECT_EQ(replace_placeholder("none", "{{X}}", "v"), "none");
}

TEST(FillRules, PraxisHeader) {
  auto p = velmoran::test::praxis_minimal();
  p.telefon = "";
  EXPECT_EQ(praxis_header(p, true), "*Eva Muster*\\\nPraxis am See\\\nWeg 1\\\n12345 Seestadt\\\n");
  p.titel = "Dr.";
  p.telefon = "030 1";
  p.email = "eva@praxis.de";
  p.steuernummer = "12/345";
  EXPECT_EQ(praxis_header(p, true),
            "*Dr\\. Eva Muster*\\\nPraxis am See\\\nWeg 1\\\n12345 Seestadt\\\nTel.: 030 1\\\n"
            "E-Mail: eva\\@praxis\\.de\\\nSteuernr.: 12\\/345\\\n");
  // The flag alone drops the tax number, which is still set here.
  EXPECT_EQ(praxis_header(p, false).find("Steuernr"), std::string::npos);
  EXPECT_EQ(praxis_header(std::nullopt, true), "");
}

}  // namespace
}  // namespace velmoran::typeset
