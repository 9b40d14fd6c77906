/*
 * Turns a stored dunning letter into SVG pages for display or into a PDF file on disk. Both paths
 * use the same loader, so they work from the same kind of data, and a failure at any step is
 * returned before anything is written.
 */
#include "commands/pdf/mahnung/mahnung.hpp"

#include <fmt/format.h>

#include "commands/pdf/export_file.hpp"
#include "commands/pdf/loaders.hpp"
#include "typeset/mahnung.hpp"

namespace velmoran::commands::pdf::mahnung {

Result<std::vector<std::string>> generate_mahnung_svg(db::DatabaseState& db, std::int64_t mahnung_id) {
  auto data = velmoran::commands::pdf::load_mahnung_render_data(db, mahnung_id);
  if (!data) return std::unexpected(data.error());
  return velmoran::typeset::render_mahnung_svg(*data);
}

Result<std::string> export_mahnung_pdf(host::Application&, db::DatabaseState& db, std::int64_t mahnung_id) {
  auto data = velmoran::commands::pdf::load_mahnung_render_data(db, mahnung_id);
  if (!data) return std::unexpected(data.error());
  auto pdf = velmoran::typeset::render_mahnung_pdf(*data);
  if (!pdf) return std::unexpected(pdf.error());
  // The level is part of the name, as in "Mahnung2_" plus the cleaned invoice number, so letters
  // of different levels for one invoice get different files.
  return write_export(db, "Mahnungen",
                      fmt::format("Mahnung{}_{}.pdf", data->mahnung.mahnstufe,
                                  sanitize_number_for_filename(data->rechnung.rechnungsnummer)),
                      fmt::format("mahnung {}", mahnung_id), *pdf);
}

}  // namespace velmoran::commands::pdf::mahnung
