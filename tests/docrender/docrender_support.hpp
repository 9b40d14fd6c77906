#pragma once
// Data of the document command tests: a practice and a small PNG logo as the
// commands take them.
#include <nlohmann/json.hpp>

#include "pdf/pdf_test_support.hpp"

namespace velmoran::test {

inline nlohmann::json praxis() {
  return {{"praxisname", "Praxis am See"}, {"inhaber", "Eva Muster"}, {"strasse", "Weg 1"}, {"plz", "12345"},
          {"ort", "Seestadt"}, {"bankIban", "DE02 1203 0000"}, {"defaultSteigerungsfaktor", 2.3},
          {"zahlungsfristTage", 14}, {"mahnfristTage", 14}, {"mahngebuehr1", 0.0}, {"mahngebuehr2", 5.0},
          {"mahngebuehr3", 10.0}, {"arbeitszeitStart", "08:00"}, {"arbeitszeitEnde", "18:00"}};
}

inline nlohmann::json png_bytes() {
  nlohmann::json a = nlohmann::json::array();
  for (auto b : velmoran::pdf::testing::make_png(8, 4)) a.push_back(b);
  return a;
}

}  // namespace velmoran::test
