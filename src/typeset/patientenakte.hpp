#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/documents.hpp"
#include "records/practice.hpp"

// The patient record: everything both of its exports (the typeset document and the
// JSON file) carry, the filler of the template "Patientenakte" and the file names.
namespace velmoran::typeset {

struct PatientenakteSitzung {
  std::string datum;
  std::string uhrzeit;
  std::string goa_code;
  std::optional<std::string> dokumentation;
};

// A therapy as stored (the record's patient fields and session count stay unset)
// with its sessions.
struct PatientenakteTherapie : records::Therapie {
  std::vector<PatientenakteSitzung> sitzungen;  // by date, then time
};

struct PatientenakteRechnung {
  std::string rechnungsnummer;
  std::string rechnungsdatum;
  std::string status;  // as stored
  double gesamtbetrag = 0.0;
  // A cancellation invoice's: the number of the invoice it cancels.
  std::optional<std::string> storniert_rechnungsnummer;
};

struct PatientenakteData {
  std::string template_content;
  records::Patient patient;
  std::optional<records::PraxisStammdaten> praxis;
  std::vector<PatientenakteTherapie> therapien;   // latest start first
  std::vector<PatientenakteRechnung> rechnungen;  // latest invoice date first
};

// `text` with every character that is not a Unicode letter, digit or the space
// replaced by one "_"; keeps the number of characters (an ill-formed byte counts as
// one character and becomes "_").
std::string sanitize_export_filename(std::string_view text);

// "Patientenakte_" + sanitized, trimmed name + "_" + `local_date` + `extension`.
std::string patientenakte_file_name(std::string_view name, std::string_view local_date, std::string_view extension);

// The template with its five placeholders filled, one after another over the whole
// text; stored dates print as stored. Cannot fail.
std::string fill_patientenakte_template(const PatientenakteData& data, std::string_view export_datum);

}  // namespace velmoran::typeset
