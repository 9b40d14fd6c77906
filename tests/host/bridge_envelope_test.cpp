#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "host/call.hpp"

namespace velmoran::host {
namespace {

bool all_ascii(const std::string& s) {
  for (const unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The bridge's text is plain ASCII and parses to the same value as the envelope it came from.
TEST(BridgeEnvelope, EscapesEveryCharacterBeyondAsciiAndKeepsTheValue) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {R"({"ok":true,"value":[{"ort":"Berlin","n":1.5}]})", R"({"ok":true,"value":[{"ort":"Berlin","n":1.5}]})"},
      {R"(["Köln","Straße 1"])", R"(["K\u00f6ln","Stra\u00dfe 1"])"},
      {R"(["€ 5","😀"])", R"(["\u20ac 5","\ud83d\ude00"])"},
      // Escapes already in the text stay as they are; a multi-byte character right after one is escaped.
      {R"(["a\"ö\\","\u00e4ü"])", R"(["a\"\u00f6\\","\u00e4\u00fc"])"},
      // A long plain run before and after, read eight bytes at a time.
      {"[\"" + std::string(37, 'x') + "é" + std::string(21, 'y') + "\"]",
       "[\"" + std::string(37, 'x') + "\\u00e9" + std::string(21, 'y') + "\"]"},
  };
  for (const auto& c : cases) {
    const std::string out = ascii_json(c.text);
    EXPECT_EQ(out, c.want) << c.text;
    EXPECT_TRUE(all_ascii(out)) << c.text;
    EXPECT_EQ(nlohmann::json::parse(out), nlohmann::json::parse(c.text)) << c.text;
  }
}

TEST(BridgeEnvelope, IllFormedBytesBecomeTheReplacementCharacter) {
  EXPECT_EQ(ascii_json("[\"a\xC3\"]"), R"(["a\ufffd"])");
  EXPECT_EQ(ascii_json("[\"\xFF\xFE\"]"), R"(["\ufffd\ufffd"])");
}

TEST(BridgeEnvelope, IsTheEnvelopeTheHttpTransportWrites) {
  const auto reply = Reply::resolve({{"name", "Jürgen Müller"}, {"betrag", 12345}});
  EXPECT_EQ(nlohmann::json::parse(bridge_envelope_text(reply)), nlohmann::json::parse(envelope_text(reply)));
  EXPECT_EQ(bridge_envelope_text(reply), R"({"ok":true,"value":{"name":"J\u00fcrgen M\u00fcller","betrag":12345}})");
  const auto refused = Reply::reject("Ungültige Eingabe");
  EXPECT_EQ(bridge_envelope_text(refused), R"({"ok":false,"value":"Ung\u00fcltige Eingabe"})");
}

}  // namespace
}  // namespace velmoran::host
