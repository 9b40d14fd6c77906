#include "text/fold.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmoran::text {
namespace {

TEST(Fold, LowerCasesTheLettersOfTheScriptsInUse) {
  struct Case {
    const char* in;
    const char* folded;
  };
  const Case cases[] = {
      {"MÜLLER", "müller"},
      {"ÄÖÜ äöü", "äöü äöü"},
      {"Straße STRASSE STRAẞE", "strasse strasse strasse"},
      {"ÀÉÎÕØÞ × ÷", "àéîõøþ × ÷"},
      {"ŁÓDŹ ČAPEK ŠŽĆ Ÿ İ", "łódź čapek šžć ÿ i"},
      {"ĲĹĽŊŶ", "ĳĺľŋŷ"},
      {"ΣΩΑ ς", "σωα σ"},
      {"ПРИВЕТ ЁЖ", "привет ёж"},
      {"0176-555 %_", "0176-555 %_"},
      {"M\xFC"
       "ller",
       "m\xEF\xBF\xBDller"},
  };
  for (const auto& c : cases) EXPECT_EQ(search_fold(c.in), c.folded) << c.in;
}

}  // namespace
}  // namespace velmoran::text
