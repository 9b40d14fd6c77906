/*
 * Pins down the UTF-8 helpers with tables of bytes and expected results: which sequences decode,
 * how broken ones are repaired, what trimming takes off, and where counting and cutting fall. Two
 * of the loops also hold a yes/no helper against its rewriting partner, is_valid against repair
 * and is_blank against trim, so that the pairs cannot drift apart.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmoran::text {
namespace {

const std::string r(kReplacement);

TEST(Utf8, StrictDecodingAndRepairByMaximalSubpart) {
  struct Case {
    const char* what;
    std::string in;
    std::string repaired;
  };
  // Literals are split after an escape such as \xFF because the hex escape would swallow a
  // following b. Replacements are counted per maximal subpart: E2 82 is a proper start of a
  // three-byte sequence and gives one, while ED cannot be followed by A0, so ED A0 80 gives three.
  const Case cases[] = {
      {"ASCII", "ok", "ok"},
      {"valid two-byte", "M\xC3\xBCller", "M\xC3\xBCller"},
      {"valid three-byte", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"valid four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"highest scalar", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"stray byte",
       "a\xFF"
       "b",
       "a" + r + "b"},
      {"Latin-1 umlaut", "M\xFCller", "M" + r + "ller"},
      {"lone continuation", "\x80", r},
      {"overlong two-byte", "\xC0\xAF", r + r},
      {"overlong no-break space", "\xC0\xA0", r + r},
      {"overlong three-byte no-break space", "\xE0\x80\xA0", r + r + r},
      {"overlong four-byte", "\xF0\x80\x80\x80", r + r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"lead byte beyond U+10FFFF", "\xF5\x80\x80\x80", r + r + r + r},
      {"truncated two-byte at the end", "\xC3", r},
      {"truncated three-byte at the end", "a\xE2\x82", "a" + r},
      {"truncated three-byte before ASCII",
       "\xE2\x82"
       "x",
       r + "x"},
      {"truncated four-byte before a valid one", "\xF0\x9F\x98\xC3\xA4", r + "\xC3\xA4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair(c.in), c.repaired) << c.what;
    // Valid means that repair has nothing to change.
    EXPECT_EQ(is_valid(c.in), c.in == c.repaired) << c.what;
  }
  const Scalar euro = decode_at("\xE2\x82\xAC", 0);
  EXPECT_TRUE(euro.valid);
  EXPECT_EQ(euro.value, U'\u20AC');
  EXPECT_EQ(euro.size, 3u);
}

TEST(Utf8, TrimmingTakesUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* what;
    std::string in;
    std::string trimmed;
  };
  // Ill-formed bytes must not be decoded into spaces: C0 A0 would read as U+00A0 if overlong forms
  // were accepted.
  const Case cases[] = {
      {"ASCII white space", "  \t Grüße \n", "Grüße"},
      {"no-break and ideographic space",
       "\xC2\xA0"
       "a\xE3\x80\x80",
       "a"},
      {"line and paragraph separators",
       "\xE2\x80\xA8"
       "a\xE2\x80\xA9",
       "a"},
      {"inner space stays", " a b ", "a b"},
      {"only white space", " \n\t\xC2\xA0\r\n ", ""},
      {"a lone lead byte is not white space", " \xC3", "\xC3"},
      {"overlong no-break space is not white space", " \xC0\xA0 ", "\xC0\xA0"},
      {"overlong three-byte no-break space is not white space", "\xE0\x80\xA0", "\xE0\x80\xA0"},
      {"zero-width space is not white space", "\xE2\x80\x8B", "\xE2\x80\x8B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.trimmed) << c.what;
    EXPECT_EQ(is_blank(c.in), c.trimmed.empty()) << c.what;
  }
}

TEST(Utf8, CountingAndCuttingKeepWholeScalars) {
  EXPECT_EQ(scalar_count("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(scalar_count(""), 0u);

  const std::string s = "ab\xC3\xA4\xE2\x82\xAC";  // a b ä €: 7 bytes
  // ä takes bytes 2 and 3, € bytes 4 to 6. A limit of 3 falls inside ä and cuts back to ab; 6
  // falls inside € and keeps four bytes.
  const std::pair<std::size_t, std::string> cuts[] = {{0, ""},           {2, "ab"}, {3, "ab"}, {4, "ab\xC3\xA4"},
                                                      {6, "ab\xC3\xA4"}, {7, s},    {100, s}};
  for (const auto& [max, want] : cuts) EXPECT_EQ(cut_to_bytes(s, max), want) << max;

  EXPECT_EQ(last_scalars(s, 0), "");
  EXPECT_EQ(last_scalars(s, 2), "\xC3\xA4\xE2\x82\xAC");
  EXPECT_EQ(last_scalars(s, 10), s);
}

}  // namespace
}  // namespace velmoran::text
