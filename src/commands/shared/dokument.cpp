/*
 * Turns one row of kDokumentSelect into a letter record, or passes on the error of a column that
 * cannot be read.
 */
#include "commands/shared/dokument.hpp"

namespace velmoran::commands::shared {

Result<records::Dokument> map_dokument(const db::Row& row) {
  records::Dokument d;
  // Columns are matched by position, so the order here and in the SELECT must change together.
  auto read = db::fields({db::into(row.int64(0), d.id), db::into(row.int64(1), d.patient_id),
                          db::into(row.text(2), d.patient_name), db::into(row.opt_text(3), d.empfaenger),
                          db::into(row.text(4), d.betreff), db::into(row.opt_text(5), d.inhalt),
                          db::into(row.text(6), d.datum), db::into(row.text(7), d.status)});
  if (!read) return std::unexpected(read.error());
  return d;
}

}  // namespace velmoran::commands::shared
