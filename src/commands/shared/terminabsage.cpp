/*
 * Reads a cancellation from five neighbouring columns of a row, wherever they start.
 */
#include "commands/shared/terminabsage.hpp"

namespace velmoran::commands::shared {

Result<records::Terminabsage> map_terminabsage_row(const db::Row& row, int first) {
  records::Terminabsage a;
  // With `first` = 10 the columns read are 10 to 14; only grund may be NULL.
  auto read = db::fields({db::into(row.int64(first), a.id), db::into(row.int64(first + 1), a.termin_id),
                          db::into(row.text(first + 2), a.abgesagt_von),
                          db::into(row.boolean(first + 3), a.kurzfristig), db::into(row.opt_text(first + 4), a.grund)});
  if (!read) return std::unexpected(read.error());
  return a;
}

}  // namespace velmoran::commands::shared
