/*
 * Builds the JSON commands that the invoice tests queue and unpacks the replies. The builders only
 * return strings; nothing runs until a test hands a list of them to `invoke`, whose replies are
 * read by the position of their call. No builder learns an id from an earlier reply, so the caller
 * passes the ids it expects, such as 1 for the first draft in a fresh home.
 */
#pragma once
// Calls of the invoice tests and the reading of what they print.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rechnungen/rechnungen_pdf_support.hpp"
#include "helpers/documents.hpp"
#include "helpers/practice.hpp"

namespace velmoran::test::rechnungen {

using velmoran::test::call;

inline nlohmann::json praxis_with(const std::string& steuernummer, const std::string& iban) {
  nlohmann::json p = velmoran::test::praxis();
  p["steuernummer"] = steuernummer;
  p["bankIban"] = iban;
  p["mahngebuehr1"] = 2.5;
  return p;
}
inline std::string save_praxis(const nlohmann::json& p) { return call("save_praxis_stammdaten", {{"stammdaten", p}}); }
inline std::string draft(std::int64_t patient, const std::string& datum) {
  return call("create_rechnung", {{"rechnung", {{"patientId", patient}, {"rechnungsdatum", datum}}}});
}
// A line of 870 at 2.3 (750 points: 43.72 € simple, 100.55 € at 2.3), of a session or free.
inline std::string line(std::int64_t rechnung, std::optional<std::int64_t> sitzung, double betrag = 100.55) {
  // The default amount is not the product of the two fields beside it: 43.72 × 2.3 = 100.556 would
  // round to 100.56, while the unrounded fee, 750 × 5.82873 ct × 2.3 = 10054.56 ct, rounds to
  // 100.55.
  nlohmann::json p = {{"rechnungId", rechnung},
                      {"beschreibung", "GOÄ 870: Verhaltenstherapie"},
                      {"einzelbetrag", 43.72},
                      {"steigerungsfaktor", 2.3},
                      {"betrag", betrag}};
  // A free line leaves the key out instead of sending null.
  if (sitzung) p["sitzungId"] = *sitzung;
  return call("create_rechnungs_position", {{"position", p}});
}
// A line without a session: `euros` at the simple rate.
inline std::string free_line(std::int64_t rechnung, double euros) {
  return call("create_rechnungs_position", {{"position",
                                             {{"rechnungId", rechnung},
                                              {"beschreibung", "Bericht"},
                                              {"einzelbetrag", euros},
                                              {"steigerungsfaktor", 1.0},
                                              {"betrag", euros}}}});
}
inline std::string export_pdf(std::int64_t id, const std::string& nummer) {
  return call("export_rechnung_pdf", {{"rechnungId", id}, {"rechnungsnummer", nummer}});
}
// Both dates are strings side by side, so swapping them still compiles: the letter's day comes
// first, then its due date.
inline std::string mahnung(std::int64_t rechnung, int stufe, const std::string& datum, const std::string& faellig,
                           double gebuehr) {
  return call("create_mahnung", {{"mahnung",
                                  {{"rechnungId", rechnung},
                                   {"mahnstufe", stufe},
                                   {"mahndatum", datum},
                                   {"faelligBis", faellig},
                                   {"mahngebuehr", gebuehr}}}});
}
inline std::string status(std::int64_t id, const std::string& to) {
  return call("change_rechnung_status", {{"id", id}, {"newStatus", to}});
}

// Blank lines inside the text are kept, but a final newline adds no empty entry, and empty text
// gives an empty list.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}
// Check `ok` first: `get` throws if the reply's value is not a string.
inline std::string text_of(const velmoran::test::InvokeReply& r) { return pdf_text(r.value.get<std::string>()); }
// An empty `part` is found in every text.
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace velmoran::test::rechnungen
