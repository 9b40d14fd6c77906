/*
 * Fixes which JSON values json::read accepts for a range of C++ types, and the exact words of the
 * refusals. Most tests hand a table to check, which parses each row, reads it as T through refusal
 * and compares the error text, an empty string meaning success. The table sees only acceptance, so
 * tests that care about the decoded content read a value again and dereference the result.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.hpp"
#include "records/dictation.hpp"

using namespace velmoran;
using json::Args;

namespace {

// The refusal text of reading `text` as T, or "" when it is accepted.
template <class T>
std::string refusal(const char* text) {
  auto r = json::read<T>(Args::parse(text));
  return r ? "" : r.error();
}

struct Case {
  const char* json;
  std::string expected;  // refusal text; "" = accepted
};

// A mismatch does not stop the loop, and the JSON text printed with it tells which row failed.
template <class T>
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(refusal<T>(c.json), c.expected) << c.json;
}

}  // namespace

TEST(ReadValue, TextTakesOnlyStrings) {
  check<std::string>({
      {R"("")", ""},
      {R"("  a  ")", ""},
      {"null", "invalid type: null, expected a string"},
      {"true", "invalid type: boolean `true`, expected a string"},
      {"2", "invalid type: integer `2`, expected a string"},
      {"-2", "invalid type: integer `-2`, expected a string"},
      {"5.0", "invalid type: floating point `5.0`, expected a string"},
      {"[]", "invalid type: sequence, expected a string"},
      {"{}", "invalid type: map, expected a string"},
  });
  EXPECT_EQ(*json::read<std::string>(Args::parse(R"("  a  ")")), "  a  ");
}

TEST(ReadValue, I64TakesIntegersOfItsRangeOnly) {
  // The wording depends on how the number was parsed: 9223372036854775808 is one above the maximum
  // but still an integer, so its value is refused, while -9223372036854775809 arrives as a
  // floating point number and is refused by type.
  check<std::int64_t>({
      {"9223372036854775807", ""},
      {"-9223372036854775808", ""},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
      {"5.0", "invalid type: floating point `5.0`, expected i64"},
      {"1e3", "invalid type: floating point `1000.0`, expected i64"},
      {"-9223372036854775809", "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {R"("50")", R"(invalid type: string "50", expected i64)"},
      {"false", "invalid type: boolean `false`, expected i64"},
  });
  EXPECT_EQ(*json::read<std::int64_t>(Args::parse("-9223372036854775808")), INT64_MIN);
}

TEST(ReadValue, I32RefusesOutOfRangeByValue) {
  // 3000000000 is a valid 64-bit integer, so it must be refused as out of range and not cut down
  // to 32 bits, which would give -1294967296.
  check<std::int32_t>({
      {"2147483647", ""},
      {"-2147483648", ""},
      {"-5", ""},
      {"3000000000", "invalid value: integer `3000000000`, expected i32"},
      {"-3000000000", "invalid value: integer `-3000000000`, expected i32"},
      {"14.5", "invalid type: floating point `14.5`, expected i32"},
  });
}

TEST(ReadValue, DoubleTakesAnyNumber) {
  check<double>({{"3", ""}, {"-3", ""}, {"2.5e-3", ""}, {R"("2.3")", R"(invalid type: string "2.3", expected f64)"}});
  EXPECT_EQ(*json::read<double>(Args::parse("3")), 3.0);
}

TEST(ReadValue, BooleanIsNeverANumberOrText) {
  check<bool>({{"false", ""},
               {"1", "invalid type: integer `1`, expected a boolean"},
               {R"("true")", R"(invalid type: string "true", expected a boolean)"}});
}

TEST(ReadValue, BytesAreIntegersFrom0To255) {
  // The error names the element that failed, not the array, unless the input is no array at all.
  check<std::vector<std::uint8_t>>({
      {"[]", ""},
      {"[255,0]", ""},
      {"[256]", "invalid value: integer `256`, expected u8"},
      {"[-1]", "invalid value: integer `-1`, expected u8"},
      {"[1.5]", "invalid type: floating point `1.5`, expected u8"},
      {R"(["1"])", R"(invalid type: string "1", expected u8)"},
      {R"("AAE=")", R"(invalid type: string "AAE=", expected a sequence)"},
  });
  EXPECT_EQ(*json::read<std::vector<std::uint8_t>>(Args::parse("[255,0]")), (std::vector<std::uint8_t>{255, 0}));
}

TEST(ReadValue, OptionalTakesNullAsNone) {
  // The star unwraps the read result, not the optional: null is a successful read whose value is
  // empty.
  EXPECT_EQ(*json::read<std::optional<std::int64_t>>(Args::parse("null")), std::nullopt);
  EXPECT_EQ(*json::read<std::optional<std::int64_t>>(Args::parse("50")), 50);
  check<std::optional<std::int64_t>>({{"50.0", "invalid type: floating point `50.0`, expected i64"}});
  check<std::optional<bool>>({{R"("true")", R"(invalid type: string "true", expected a boolean)"}});
}

TEST(ReadValue, ModelSizeByExactVariantName) {
  using records::WhisperModelSize;
  EXPECT_EQ(*json::read<WhisperModelSize>(Args::parse(R"("Large")")), WhisperModelSize::Large);
  // Neither a different case nor a leading blank is forgiven.
  check<WhisperModelSize>({
      {R"("small")", "unknown variant `small`, expected one of `SmallQuantized`, `Small`, `Large`"},
      {R"(" Small")", "unknown variant ` Small`, expected one of `SmallQuantized`, `Small`, `Large`"},
      {"1", "invalid type: integer `1`, expected a string"},
  });
}

TEST(ReadValue, RefusedStringsAreShownEscaped) {
  EXPECT_EQ(refusal<std::int64_t>(R"("a\"b\\c\nd\u0001")"), R"(invalid type: string "a\"b\\c\nd\u{1}", expected i64)");
}

TEST(SecretText, LeavesNoCopyWhenMovedAndIsReadAsText) {
  auto read = json::read<json::SecretText>(Args::parse(R"("hunter22")"));
  ASSERT_TRUE(read);
  json::SecretText moved(std::move(*read));
  EXPECT_EQ(moved.value(), "hunter22");
  EXPECT_EQ(read->value(), "");
  // The source's inline buffer holds zeros, not the password.
  const char* inline_buffer = read->value().data();
  // The explicit length compares all eight bytes; without it the string would end at the first
  // zero and the check would see nothing.
  EXPECT_EQ(std::string(inline_buffer, 8), std::string(8, '\0'));
  EXPECT_EQ(refusal<json::SecretText>("12"), "invalid type: integer `12`, expected a string");
}
