/*
 * Fixes the text the JSON writer produces, both for single doubles and for whole values. The
 * format_double tests ask for text that reads back to the same double, first with fixed examples
 * and then with random ones. The dump tests compare the complete output, so member order,
 * separators, escapes and the repair of broken UTF-8 are held byte for byte.
 */
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "json/dump.hpp"
#include "json/number.hpp"

using namespace velmoran;
using json::Value;

TEST(FormatDouble, ShortestFormThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows around a change of notation belong together: 1e15 is still written out with .0 while
  // 1e16 gets an exponent, and 0.00001234 is written out while 1e-7 is not.
  const Case cases[] = {
      {2.0, "2.0"},
      {2.3, "2.3"},
      {-5.0, "-5.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {0.0582873128, "0.0582873128"},
      {68.90726119216, "68.90726119216"},  // not 68.90726119215999
      {1234000.0, "1234000.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e21, "1e21"},
      {1.5e300, "1.5e300"},
      {0.0001, "0.0001"},
      {0.00001234, "0.00001234"},
      {1e-7, "1e-7"},
      {-1.25e-10, "-1.25e-10"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_double(c.value), c.text);
}

TEST(FormatDouble, EveryValueReadsBackExactly) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 200000; ++i) {
    // Dropping 11 of the 64 bits leaves 53, which a double holds exactly; ldexp then scales by a
    // power from -100 to 99 without rounding.
    const double d = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 100);
    const double cents = static_cast<double>(rng() % 10000000) / 100.0 * 2.3;
    for (double v : {d, -d, cents}) ASSERT_EQ(std::stod(json::format_double(v)), v) << json::format_double(v);
  }
}

TEST(Dump, CompactWithMembersInOrderAndNonFiniteAsNull) {
  Value v = Value::object();
  v["z"] = 1;
  v["a"] = Value::array({2.0, std::nan(""), -std::numeric_limits<double>::infinity(), nullptr, true});
  v["m"] = Value::object();
  v["big"] = std::numeric_limits<std::uint64_t>::max();
  v["neg"] = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(json::dump(v),
            R"({"z":1,"a":[2.0,null,null,null,true],"m":{},"big":18446744073709551615,"neg":-9223372036854775808})");
}

TEST(Dump, EscapesLikeJsonRequiresAndKeepsUnicode) {
  // The slash and 0x7F stay as they are; the quote, the backslash and the control characters are
  // escaped.
  EXPECT_EQ(json::dump(Value("Begründung \"x\"\\/\n\t\x01\x7f€")), R"("Begründung \"x\"\\/\n\t\u0001)"
                                                                   "\x7f€\"");
}

TEST(Dump, RepairsInvalidUtf8InsteadOfFailing) {
  struct Case {
    std::string in;
    std::string out;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ok", "ok"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},  // truncated at the end
      {"\xE2\x82"
       "x",
       r + "x"},                            // truncated three-byte sequence: one replacement
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::dump(Value(c.in)), "\"" + c.out + "\"");
  }
  Value record = Value::object();
  record["name"] = std::string("M\xFCller");  // Latin-1 from an old import
  EXPECT_EQ(json::dump(record), "{\"name\":\"M" + r + "ller\"}");
}
