#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "records/billing.hpp"
#include "records/documents.hpp"
#include "records/practice.hpp"

// The invoice document: its data, the filler of the template "Rechnung" and the
// renderers that typeset it.
namespace velmoran::typeset {

// One invoice position with the date and GOÄ code of the session it bills; the
// frozen invoice stores it with these JSON names.
struct RenderPosition : records::RechnungsPosition {
  std::optional<std::string> datum;
  std::optional<std::string> goa_code;

  static constexpr std::string_view kName = "RenderPosition";
  static constexpr auto fields() {
    using R = RenderPosition;
    return std::tuple_cat(json::rebase<R>(records::RechnungsPosition::fields()),
                          std::tuple{json::field("datum", &R::datum), json::field("goaCode", &R::goa_code)});
  }
  bool operator==(const RenderPosition&) const = default;
};

// The stored logo's bytes with the file extension its MIME type gives.
struct LogoFile {
  std::vector<std::uint8_t> bytes;
  std::string extension;
};

// The invoice a cancellation invoice cancels: its number and date as stored.
struct StornoBezug {
  std::string rechnungsnummer;
  std::string rechnungsdatum;
};

struct RechnungRenderData {
  std::string template_content;
  records::Rechnung rechnung;
  records::Patient patient;
  std::optional<records::PraxisStammdaten> praxis;
  std::vector<RenderPosition> positionen;
  std::optional<LogoFile> logo;
  // Set for a cancellation invoice whose cancelled invoice could be read.
  std::optional<StornoBezug> storno_zu;
};

// The sum of the positions' amounts, each in whole cents.
double rechnung_total(const std::vector<RenderPosition>& positionen);

// The template with every invoice placeholder filled; cannot fail.
std::string fill_rechnung_template(const std::string& template_content, const records::Rechnung& rechnung,
                                   const records::Patient& patient,
                                   const std::optional<records::PraxisStammdaten>& praxis,
                                   const std::vector<RenderPosition>& positionen, double total,
                                   const std::optional<std::string>& logo_file,
                                   const std::optional<StornoBezug>& storno_zu = std::nullopt);

// Fill and typeset; one info line with the elapsed time follows every compilation.
Result<std::vector<std::uint8_t>> render_rechnung_pdf(const RechnungRenderData& data);
Result<std::vector<std::string>> render_rechnung_svg(const RechnungRenderData& data);

}  // namespace velmoran::typeset
