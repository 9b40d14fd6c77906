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
};

// The template with every letter placeholder filled; cannot fail. Tokens the page
// offers for letter bodies ({{patient.name}} and the like) print as typed.
std::string fill_dokument_template(const std::string& template_content, const records::Dokument& dokument,
                                   const std::optional<records::PraxisStammdaten>& praxis,
                                   const std::optional<std::string>& logo_file);

// Fill and typeset; one info line with the elapsed time follows every compilation.
Result<std::vector<std::uint8_t>> render_dokument_pdf(const DokumentRenderData& data);
Result<std::vector<std::string>> render_dokument_svg(const DokumentRenderData& data);

}  // namespace velmoran::typeset
