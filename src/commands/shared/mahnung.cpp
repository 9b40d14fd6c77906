/*
 * Turns one row of kMahnungSelect into a dunning letter record, matching columns by position; an
 * unreadable column fails the whole row.
 */
#include "commands/shared/mahnung.hpp"

#include "records/money.hpp"

namespace velmoran::commands::shared {

Result<records::Mahnung> map_mahnung_row(const db::Row& row) {
  using db::into;
  records::Mahnung m;
  if (auto s = db::fields({into(row.int64(0), m.id), into(row.int64(1), m.rechnung_id),
                           into(db::int32(row, 2), m.mahnstufe), into(row.text(3), m.mahndatum),
                           into(row.text(4), m.faellig_bis), into(row.real(5), m.mahngebuehr),
                           into(row.opt_text(6), m.notizen), into(row.text(7), m.rechnungsnummer),
                           into(row.text(8), m.patient_name), into(row.real(9), m.rechnungs_betrag)});
      !s)
    return std::unexpected(s.error());
  // Only the fee is rounded here; the invoice amount from column 9 stays as the statement's SUM
  // gave it, 0.0 without positions.
  m.mahngebuehr = records::round_to_cents(m.mahngebuehr);
  return m;
}

}  // namespace velmoran::commands::shared
