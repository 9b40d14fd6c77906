#include "text/fold.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace velmoran::text {
namespace {

nlohmann::json shared_table() {
  std::ifstream in(std::filesystem::path(VELMORAN_TEST_SOURCE_DIR) / "tests/fixtures/search-fold.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// The page folds the same table alike (ui/src/lib/search.test.ts).
TEST(Fold, FoldsAsTheSharedTableSays) {
  const auto table = shared_table();
  for (const auto& c : table["fold"]) EXPECT_EQ(search_fold(c[0].get<std::string>()), c[1]) << c[0];
  for (const auto& c : table["phone"]) EXPECT_EQ(phone_fold(c[0].get<std::string>()), c[1]) << c[0];
}

// What JSON cannot carry: ill-formed bytes and U+0000 inside a text that is not ASCII.
TEST(Fold, RepairsIllFormedBytesAndKeepsNul) {
  EXPECT_EQ(search_fold("M\xFC"
                        "ller"),
            "m\xEF\xBF\xBDller");
  EXPECT_EQ(search_fold(std::string("Ä\0Ö", 5)), std::string("a\0o", 3));
  EXPECT_EQ(phone_fold(std::string("0\0 1", 4)), std::string("0\0"
                                                             "1",
                                                             3));
}

}  // namespace
}  // namespace velmoran::text
