/*
 * Renders a stored invoice as SVG pages or exports it as a PDF file. Both start from the same
 * loader; the export also compares the caller's invoice number with the stored one before it
 * renders and writes.
 */
#include "commands/pdf/rechnung/rechnung.hpp"

#include <fmt/format.h>

#include "commands/pdf/export_file.hpp"
#include "commands/pdf/loaders.hpp"
#include "typeset/rechnung.hpp"

namespace velmoran::commands::pdf::rechnung {

Result<std::vector<std::string>> generate_rechnung_svg(db::DatabaseState& db, std::int64_t rechnung_id) {
  auto data = velmoran::commands::pdf::load_rechnung_render_data(db, rechnung_id);
  if (!data) return std::unexpected(data.error());
  return velmoran::typeset::render_rechnung_svg(*data);
}

Result<std::string> export_rechnung_pdf(host::Application&, db::DatabaseState& db, std::int64_t rechnung_id,
                                        const std::string& rechnungsnummer) {
  auto data = velmoran::commands::pdf::load_rechnung_render_data(db, rechnung_id);
  if (!data) return std::unexpected(data.error());
  // The file is named by the stored number: a number sent for another invoice
  // must not overwrite that invoice's document.
  const std::string& stored = data->rechnung.rechnungsnummer;
  // The comparison is exact, so a difference in case or spacing is refused too. It comes before
  // rendering, so a mismatch costs no typesetting and writes no file.
  if (rechnungsnummer != stored)
    return std::unexpected(AppError::validation(fmt::format(
        "Die Rechnungsnummer „{}“ gehört nicht zu dieser Rechnung (Rechnungsnummer {})", rechnungsnummer, stored)));
  auto pdf = velmoran::typeset::render_rechnung_pdf(*data);
  if (!pdf) return std::unexpected(pdf.error());
  return write_export(db, "Rechnungen", "Rechnung_" + sanitize_number_for_filename(stored) + ".pdf",
                      fmt::format("rechnung {}", rechnung_id), *pdf);
}

}  // namespace velmoran::commands::pdf::rechnung
