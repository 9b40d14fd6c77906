/*
 * Converts a loaded patient record into indented JSON text, without touching the database or the
 * disk. Therapies with their sessions and the invoices are built as arrays first, then moved into
 * the final object, which is turned into text in one step.
 */
#include "commands/pdf/patient_export.hpp"

#include <cmath>
#include <exception>

#include "json/value.hpp"

namespace velmoran::commands::pdf {

using typeset::PatientenakteData;
using typeset::PatientenakteTherapie;

namespace {

// An absent value is written as an explicit null, so the key is there in any case and readers can
// rely on a fixed set of keys.
json::Value opt(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

// The therapy's database id stays out of the export, and a therapy without sessions gets an empty
// array.
json::Value therapie_value(const PatientenakteTherapie& t) {
  json::Value sitzungen = json::Value::array();
  for (const auto& s : t.sitzungen)
    sitzungen.push_back(
        {{"datum", s.datum}, {"uhrzeit", s.uhrzeit}, {"goaCode", s.goa_code}, {"dokumentation", opt(s.dokumentation)}});
  return {{"startDatum", t.start_datum},
          {"endDatum", opt(t.end_datum)},
          {"status", t.status},
          {"geplanteSitzungen", t.geplante_sitzungen ? json::Value(*t.geplante_sitzungen) : json::Value(nullptr)},
          {"diagnoseIcd10", opt(t.diagnose_icd10)},
          {"notizen", opt(t.notizen)},
          {"sitzungen", std::move(sitzungen)}};
}

}  // namespace

Result<std::string> patient_export_json(const PatientenakteData& data, std::string_view export_datum) {
  const auto& p = data.patient;
  json::Value therapien = json::Value::array();
  for (const auto& t : data.therapien) therapien.push_back(therapie_value(t));
  json::Value rechnungen = json::Value::array();
  // JSON has no way to write NaN or infinity, so a total that is not finite becomes null.
  for (const auto& r : data.rechnungen)
    rechnungen.push_back(
        {{"rechnungsnummer", r.rechnungsnummer},
         {"rechnungsdatum", r.rechnungsdatum},
         {"status", r.status},
         {"gesamtbetrag", std::isfinite(r.gesamtbetrag) ? json::Value(r.gesamtbetrag) : json::Value(nullptr)},
         // Beyond the written keys: a cancellation invoice names the invoice it cancels.
         {"storniertRechnungsnummer", opt(r.storniert_rechnungsnummer)}});
  json::Value doc = {{"exportDatum", std::string(export_datum)},
                     {"exportFormatVersion", "1.0"},
                     {"patient",
                      {{"name", p.name},
                       {"geburtsdatum", p.geburtsdatum},
                       {"telefon", opt(p.telefon)},
                       {"email", opt(p.email)},
                       {"strasse", p.strasse},
                       {"plz", p.plz},
                       {"ort", p.ort}}},
                     {"therapien", std::move(therapien)},
                     {"rechnungen", std::move(rechnungen)}};
  // Serialising can throw, for instance on invalid UTF-8; the catch turns that into an error
  // value, as callers check the Result and expect no exception.
  try {
    return doc.dump(2);
  } catch (const std::exception& e) {
    return std::unexpected(AppError::internal(std::string("Fehler beim Serialisieren zu JSON: ") + e.what()));
  }
}

}  // namespace velmoran::commands::pdf
