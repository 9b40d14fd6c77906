#pragma once
// Data of the document tests: a practice (as a record and as the commands take
// it) and a small PNG logo.
#include <nlohmann/json.hpp>

#include "helpers/typeset.hpp"
#include "records/documents.hpp"

namespace velmoran::test {

// Only the required fields.
inline records::PraxisStammdaten praxis_minimal() {
  records::PraxisStammdaten p;
  p.praxisname = "Praxis am See";
  p.inhaber = "Eva Muster";
  p.strasse = "Weg 1";
  p.plz = "12345";
  p.ort = "Seestadt";
  return p;
}

// A practice as save_praxis_stammdaten takes it: `fields` (the names and address,
// or any setting to differ) over the settings the tests' practices share.
inline nlohmann::json praxis_with(const nlohmann::json& fields) {
  nlohmann::json out = {{"defaultSteigerungsfaktor", 2.3},
                        {"zahlungsfristTage", 14},
                        {"mahnfristTage", 14},
                        {"mahngebuehr1", 0.0},
                        {"mahngebuehr2", 5.0},
                        {"mahngebuehr3", 10.0},
                        {"arbeitszeitStart", "08:00"},
                        {"arbeitszeitEnde", "18:00"}};
  out.update(fields);
  return out;
}

inline nlohmann::json praxis() {
  return praxis_with({{"praxisname", "Praxis am See"},
                      {"inhaber", "Eva Muster"},
                      {"strasse", "Weg 1"},
                      {"plz", "12345"},
                      {"ort", "Seestadt"},
                      {"bankIban", "DE02 1203 0000"}});
}

inline nlohmann::json png_bytes() {
  nlohmann::json a = nlohmann::json::array();
  for (auto b : velmoran::typeset::test::make_png(8, 4)) a.push_back(b);
  return a;
}

}  // namespace velmoran::test
