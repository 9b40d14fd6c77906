/*
 * Turns a stored letter into SVG pages or an exported PDF: both paths load the same render data by
 * id and stop at the first error, and the export touches the disk only after the PDF has been
 * rendered.
 */
#include "commands/pdf/dokument/dokument.hpp"

#include "commands/pdf/export_file.hpp"
#include "typeset/dokument.hpp"
#include "commands/pdf/loaders.hpp"
#include "typeset/patientenakte.hpp"

namespace velmoran::commands::pdf::dokument {

std::string sanitize_export_filename(std::string_view text) {
  // The record export's rule, with the blanks at both ends trimmed.
  const std::string out = velmoran::typeset::sanitize_export_filename(text);
  // Trims by index: "  ab " has first 2 and last 3, so 2 characters are kept. A text of blanks
  // only has no first and gives an empty string.
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

Result<std::vector<std::string>> generate_dokument_svg(db::DatabaseState& db, std::int64_t dokument_id) {
  auto data = velmoran::commands::pdf::load_dokument_render_data(db, dokument_id);
  if (!data) return std::unexpected(data.error());
  return velmoran::typeset::render_dokument_svg(*data);
}

Result<std::string> export_dokument_pdf(host::Application&, db::DatabaseState& db, std::int64_t dokument_id) {
  auto data = velmoran::commands::pdf::load_dokument_render_data(db, dokument_id);
  if (!data) return std::unexpected(data.error());
  auto pdf = velmoran::typeset::render_dokument_pdf(*data);
  if (!pdf) return std::unexpected(pdf.error());
  const auto& d = data->dokument;
  // The owner text holds the id, so exporting the same letter again replaces its file, while
  // another letter with equal datum and betreff gets a numbered name.
  return write_export(
      db, "Dokumente",
      "Dokument_" + sanitize_number_for_filename(d.datum) + "_" + sanitize_export_filename(d.betreff) + ".pdf",
      "dokument " + std::to_string(dokument_id), *pdf);
}

}  // namespace velmoran::commands::pdf::dokument
