#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "typeset/rechnung.hpp"
#include "records/billing.hpp"
#include "records/documents.hpp"
#include "records/practice.hpp"

// The dunning-letter document: its data, the filler of the templates "Mahnung1"
// to "Mahnung3" and the renderers that typeset it.
namespace velmoran::typeset {

struct MahnungRenderData {
  records::Mahnung mahnung;
  std::string template_content;
  records::Rechnung rechnung;
  records::Patient patient;
  std::vector<records::RechnungsPosition> positionen;  // by id
  std::vector<records::Mahnung> fruehere;              // same invoice, lower levels, ascending
  std::optional<records::PraxisStammdaten> praxis;
  std::optional<LogoFile> logo;
};

// The template with every dunning placeholder filled; cannot fail.
std::string fill_mahnung_template(const std::string& template_content, const records::Mahnung& mahnung,
                                  const records::Rechnung& rechnung, const records::Patient& patient,
                                  const std::optional<records::PraxisStammdaten>& praxis,
                                  const std::vector<records::RechnungsPosition>& positionen,
                                  const std::vector<records::Mahnung>& fruehere,
                                  const std::optional<std::string>& logo_file);

// Fill and typeset; one info line with the elapsed time follows every compilation.
Result<std::vector<std::uint8_t>> render_mahnung_pdf(const MahnungRenderData& data);
Result<std::vector<std::string>> render_mahnung_svg(const MahnungRenderData& data);

}  // namespace velmoran::typeset
