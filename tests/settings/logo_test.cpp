// The practice logo through the command harness against a real encrypted
// database, and the check of uploaded bytes.
#include "commands/logo/logo.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "helpers/fixed_now.hpp"
#include "helpers/store.hpp"
#include "host/clock.hpp"

using namespace velmoran::test;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

namespace {

// The view made from a literal ends at its first zero byte: bytes("GIF87a\x01\x00") has seven
// elements, not eight.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The eight-byte PNG signature and three more bytes. The 0x00 and 0xFF among them show that binary
// data passes unchanged through JSON, the database and base64.
const std::vector<std::uint8_t> kPng = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0xFF, 0x01};
const std::string kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg"/>)";

std::string upload(const std::vector<std::uint8_t>& data, const std::string& filename, const std::string& type) {
  return call("upload_logo", {{"imageData", data}, {"filename", filename}, {"mimeType", type}});
}

std::string invalid_type(const std::string& type) {
  return json{{"details", "Ungültiger Bildtyp: " + type + ". Erlaubt sind: PNG, JPEG, GIF, SVG"},
              {"type", "Validation"}}
      .dump();
}

}  // namespace

TEST(Logo, UploadReplaceReadAndDeleteWithAudits) {
  TempHome home;
  // Replies come back in call order: 0 and 1 read with no logo stored, 2 to 4 upload and read the
  // PNG, 5 to 7 do the same with the SVG, and 8 to 11 delete, read twice and delete again.
  auto r = run_unlocked(
      home, {call("get_logo"), call("get_logo_base64"), upload(kPng, "logo.png", "image/png"), call("get_logo"),
             call("get_logo_base64"), upload(bytes(kSvg), "", "image/svg+xml"),  // 5: replaces, empty file name
             call("get_logo"), call("get_logo_base64"), call("delete_logo"), call("get_logo"), call("get_logo_base64"),
             call("delete_logo")});
  EXPECT_EQ(r[0].text, "null");
  EXPECT_EQ(r[1].text, "null");
  EXPECT_EQ(r[2].text, "null");
  EXPECT_EQ(r[3].text,
            R"({"imageData":[137,80,78,71,13,10,26,10,0,255,1],"mimeType":"image/png","filename":"logo.png"})");
  EXPECT_EQ(r[4].value, "data:image/png;base64,iVBORw0KGgoA/wE=");
  EXPECT_EQ(r[5].text, "null");
  EXPECT_EQ(r[6].value["imageData"], json(bytes(kSvg)));
  EXPECT_EQ(r[6].value["mimeType"], "image/svg+xml");
  EXPECT_EQ(r[6].value["filename"], "");
  EXPECT_EQ(r[7].value, "data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4=");
  EXPECT_EQ(r[8].text, "null");
  EXPECT_EQ(r[9].text, "null");
  EXPECT_EQ(r[10].text, "null");
  EXPECT_EQ(r[11].text, "null");  // nothing left to delete: still a success
  Store store(home);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM praxis_logo"), 0);
  // Four rows for four writing calls: the first upload is logged as UPDATE too, and the second
  // delete leaves a row although nothing was stored any more. Reading leaves none, and the value
  // columns stay NULL, so no image data enters the log.
  EXPECT_THAT(store.lines("SELECT action, table_name, record_id, field_name, old_value, new_value FROM audit_logs "
                          "WHERE table_name = 'praxis_logo' ORDER BY id"),
              ElementsAre("UPDATE|praxis_logo|1|NULL|NULL|NULL", "UPDATE|praxis_logo|1|NULL|NULL|NULL",
                          "DELETE|praxis_logo|1|NULL|NULL|NULL", "DELETE|praxis_logo|1|NULL|NULL|NULL"));
}

TEST(Logo, StoredTimeIsLocalRfc3339) {
  TempHome home;
  run_unlocked(home, {upload(kPng, "logo.png", "image/png")});
  Store store(home);
  auto stamp = store.lines("SELECT updated_at FROM praxis_logo WHERE id = 1");
  // stamp[0] below would be out of bounds on an empty result, so this check has to stop the test.
  ASSERT_EQ(stamp.size(), 1u);
  EXPECT_THAT(stamp[0], MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                                     "([.]([0-9]{3}|[0-9]{6}|[0-9]{9}))?[+-][0-9]{2}:[0-9]{2}"));
  // The time is the program's, as every recorded time is.
  const auto now = fixed_now("2031-03-04T05:06:07");
  // Replaces the row with id 1 while the clock is fixed, so the exact text can be compared; a
  // whole second is written without a fraction.
  run_unlocked(home, {upload(kPng, "logo.png", "image/png")});
  EXPECT_THAT(store.lines("SELECT updated_at FROM praxis_logo WHERE id = 1"), ElementsAre("2031-03-04T05:06:07+01:00"));
}

TEST(Logo, Rfc3339DigitsAndOffset) {
  using namespace std::chrono;
  const char* old_tz = std::getenv("TZ");
  // Copied because setenv may invalidate what getenv returned. Afterwards old_tz serves just to
  // tell an unset TZ from an empty one.
  const std::string saved = old_tz ? old_tz : "";
  const auto base = sys_days{2025y / January / 15} + 9h + 30min + 5s;
  struct Case {
    const char* tz;
    system_clock::time_point at;
    const char* expected;
  };
  // The fraction takes the shortest of three, six or nine digits that loses nothing: 120 ms gives
  // .120, 120 us gives .000120, 7 ns needs all nine, and a whole second has none. In TZ strings
  // the sign is reversed against the offset, so XYZ-5:30 lies east of UTC: 09:30:05 becomes
  // 15:00:05+05:30.
  const std::vector<Case> cases = {
      {"UTC0", base, "2025-01-15T09:30:05+00:00"},
      {"UTC0", base + 120ms, "2025-01-15T09:30:05.120+00:00"},
      {"UTC0", base + 120us, "2025-01-15T09:30:05.000120+00:00"},
      {"UTC0", base + 7ns, "2025-01-15T09:30:05.000000007+00:00"},
      {"XYZ-5:30", base, "2025-01-15T15:00:05+05:30"},
      {"XYZ+3", base + 1ms, "2025-01-15T06:30:05.001-03:00"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    const auto since = c.at.time_since_epoch();
    // Rounds down, which keeps the remainder between 0 and 999999999 ns as a timespec requires,
    // even for times before 1970.
    const auto secs = floor<seconds>(since);
    const std::timespec at{static_cast<std::time_t>(secs.count()),
                           static_cast<long>(nanoseconds(since - secs).count())};
    EXPECT_EQ(velmoran::host::rfc3339_local(at), c.expected) << c.tz;
  }
  // The zone belongs to the whole process, so later tests would inherit the last case without
  // this. An EXPECT in the loop does not leave the function, so a failed case still gets here.
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Refused before the database is touched: the database stays locked in this run,
// so any database access would answer DatabaseNotInitialized instead.
TEST(Logo, WrongTypesAndNonImagesAreRefusedBeforeTheDatabase) {
  const std::string not_an_image =
      R"({"details":"Die Datei ist kein gültiges Bild vom Typ image/png.","type":"Validation"})";
  // The type is compared exactly: image/jpg and IMAGE/PNG are refused as types, whatever the bytes
  // are. A listed type then has to match the content, so a PNG declared as image/jpeg fails with
  // the other message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {upload(kPng, "a.webp", "image/webp"), invalid_type("image/webp")},
      {upload(kPng, "a.jpg", "image/jpg"), invalid_type("image/jpg")},
      {upload(kPng, "a.png", "IMAGE/PNG"), invalid_type("IMAGE/PNG")},
      {upload(kPng, "a.png", ""), invalid_type("")},
      {upload(bytes("Hallo Welt"), "notiz.txt", "image/png"), not_an_image},
      {upload({}, "leer.png", "image/png"), not_an_image},
      {upload(kPng, "logo.png", "image/jpeg"),
       R"({"details":"Die Datei ist kein gültiges Bild vom Typ image/jpeg.","type":"Validation"})"},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.first);
  auto replies = invoke(lines);
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(error_of(replies[i]).dump(), cases[i].second) << cases[i].first;
}

TEST(Logo, CheckAcceptsEachImageTypeByItsBytes) {
  using velmoran::commands::logo::check_logo;
  using velmoran::commands::logo::kMaxLogoBytes;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    const char* type;
    bool ok;
  };
  // Starts with the PNG signature and is one byte over the limit, so its size is the one reason to
  // refuse it. The limit itself is allowed, as largest shows.
  std::vector<std::uint8_t> big(kMaxLogoBytes + 1, 0);
  std::copy(kPng.begin(), kPng.end(), big.begin());
  std::vector<std::uint8_t> largest(kMaxLogoBytes, 0);
  std::copy(kPng.begin(), kPng.end(), largest.begin());
  // For SVG the element name decides: a byte order mark, prolog and comment may come first and a
  // line break may follow <svg, while <svgfoo/> or the bare word svg does not count.
  const std::vector<Case> cases = {
      {"png", kPng, "image/png", true},
      {"png at the size limit", largest, "image/png", true},
      {"png above the size limit", big, "image/png", false},
      {"gif87a", bytes("GIF87a\x01\x00"), "image/gif", true},
      {"gif89a", bytes("GIF89a\x01\x00"), "image/gif", true},
      {"png sent as gif", kPng, "image/gif", false},
      {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, "image/jpeg", true},
      {"svg", bytes(kSvg), "image/svg+xml", true},
      {"svg with prolog, BOM and comment",
       bytes("\xEF\xBB\xBF\n<?xml version=\"1.0\"?>\n<!-- Logo -->\n<svg\nwidth=\"10\"></svg>"), "image/svg+xml", true},
      {"markup without svg element", bytes("<html><body>svg</body></html>"), "image/svg+xml", false},
      {"svgfoo element only", bytes("<svgfoo/>"), "image/svg+xml", false},
      {"plain text", bytes("svg"), "image/svg+xml", false},
      {"png sent as svg", kPng, "image/svg+xml", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_logo(c.data, c.type).has_value(), c.ok) << c.what;
  // The message names the actual size: kMaxLogoBytes is 5242880, and big has one byte more.
  EXPECT_EQ(check_logo(big, "image/png").error().to_json().dump(),
            R"({"details":"Das Logo ist zu groß (5242881 Bytes). Erlaubt sind höchstens 5 MB.","type":"Validation"})");
}
