#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "host/call.hpp"
#include "json/value.hpp"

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

// The page's rebuild of a column envelope: each row as an object of the names in their order.
nlohmann::ordered_json rebuilt(const std::string& text) {
  auto env = nlohmann::ordered_json::parse(text);
  if (!env.contains("columns")) return env;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& row : env["value"]) {
    EXPECT_EQ(row.size(), env["columns"].size()) << text;
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    for (std::size_t k = 0; k < row.size(); ++k) record[env["columns"][k].get<std::string>()] = row[k];
    list.push_back(record);
  }
  return {{"ok", env["ok"]}, {"value", list}};
}

// A list of like records, written or built, leaves with each name once and is
// rebuilt into the same objects, members in their order, every value intact.
TEST(BridgeEnvelope, AListOfLikeRecordsTravelsAsNamesOnceAndRows) {
  const std::string list =
      R"([{"id":1,"name":"Jürgen \"Jo\" Müller","telefon":null,"tags":["a]","{b"],"n":{"x":[1,{"y":"}"}]},"f":2.3},)"
      R"({"id":22,"name":"A\\","telefon":"030 / 12","tags":[],"n":{},"f":-1e-7},)"
      R"({"id":3,"name":"","telefon":"","tags":[null,true,false],"n":{"x":null},"f":0}])";
  const Reply replies[] = {Reply::resolve(velmoran::json::written_text(list)),
                           Reply::resolve(nlohmann::ordered_json::parse(list))};
  for (const auto& reply : replies) {
    const std::string out = bridge_envelope_text(reply);
    EXPECT_TRUE(out.starts_with(R"({"ok":true,"columns":["id","name","telefon","tags","n","f"],"value":[[1,)")) << out;
    EXPECT_TRUE(all_ascii(out)) << out;
    EXPECT_LT(out.size(), envelope_text(reply).size());
    EXPECT_EQ(rebuilt(out), nlohmann::ordered_json::parse(envelope_text(reply))) << out;
  }
}

// Whatever is not a list of two or more objects alike leaves as the plain envelope.
TEST(BridgeEnvelope, OtherValuesLeaveAsThePlainEnvelope) {
  const std::string lists[] = {
      R"([{"id":1,"name":"a"}])",                      // one record
      R"([{"id":1,"name":"a"},{"name":"b","id":2}])",  // members in another order
      R"([{"id":1,"name":"a"},{"id":2}])",             // one missing
      R"([{"id":1},{"id":2,"name":"b"}])",             // one more
      R"([{"id":1},{"id":2},3])",                      // not all objects
      R"([{"__proto__":1},{"__proto__":2}])",          // a name an assignment takes otherwise
      R"([{"\u0069d":1},{"\u0069d":2}])",              // a name with an escape
      R"([{"id":1,"id":2},{"id":1,"id":2}])",          // a name twice
      R"([{},{}])",                                    // no names
      R"([{"id":1},{"id":2})",                         // cut short
      R"([{"id":"1},{"id":2}])",                       // a string not closed
      R"([])",
      R"([1,2])",
      R"({"id":1})",
  };
  for (const auto& list : lists) {
    const auto reply = Reply::resolve(velmoran::json::written_text(list));
    EXPECT_EQ(bridge_envelope_text(reply), ascii_json(envelope_text(reply))) << list;
    // The same list built as a value, with a name beyond ASCII in it.
    if (nlohmann::ordered_json::accept(list)) {
      auto built = nlohmann::ordered_json::parse(list);
      if (built.is_array() && !built.empty() && built[0].is_object()) built[0]["ort"] = "Köln";
      const auto value = Reply::resolve(std::move(built));
      EXPECT_EQ(bridge_envelope_text(value), ascii_json(envelope_text(value))) << list;
    }
  }
  const auto refused = Reply::reject(nlohmann::ordered_json::parse(R"([{"id":1},{"id":2}])"));
  EXPECT_EQ(bridge_envelope_text(refused), R"({"ok":false,"value":[{"id":1},{"id":2}]})");
}

}  // namespace
}  // namespace velmoran::host
