#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "typeset/rechnung.hpp"
#include "records/documents.hpp"
#include "records/practice.hpp"

// The letter document: its data, the filler of the template "Dokument" and the
// renderers that typeset it.
namespace velmoran::typeset {

struct DokumentRenderData {
  std::string template_content;
  records::Dokument dokument;
  std::optional<records::PraxisStammdaten> praxis;
  std::optional<LogoFile> logo;
  // The letter's patient, for the variables of the body; absent when unreadable.
  std::optional<records::Patient> patient;
};

// What the body's variables ({{patient.name}}, {{datum}} …) stand for; `today` is
// the local day, year-month-day.
struct DokumentVariables {
  std::optional<records::Patient> patient;
  std::optional<records::PraxisStammdaten> praxis;
  std::string today;
};

// `text` with every known variable replaced by its value in one pass (a value is
// never scanned again); an unknown {{…}} stays as typed. The result is plain text,
// escaped by the caller like any other data value.
std::string replace_dokument_variables(std::string_view text, std::string_view patient_name,
                                       const DokumentVariables& vars);

// The template with every letter placeholder filled; cannot fail. The body's
// variables are replaced from `vars`; the recipient keeps its line breaks.
std::string fill_dokument_template(const std::string& template_content, const records::Dokument& dokument,
                                   const DokumentVariables& vars, const std::optional<std::string>& logo_file);

// Fill and typeset; one info line with the elapsed time follows every compilation.
Result<std::vector<std::uint8_t>> render_dokument_pdf(const DokumentRenderData& data);
Result<std::vector<std::string>> render_dokument_svg(const DokumentRenderData& data);

}  // namespace velmoran::typeset
