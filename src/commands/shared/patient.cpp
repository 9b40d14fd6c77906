/*
 * Turns one row of kPatientSelect into a patient record, or returns the column's error instead of
 * a partly filled record.
 */
#include "commands/shared/patient.hpp"

namespace velmoran::commands::shared {

Result<records::Patient> map_patient_row(const db::Row& row) {
  records::Patient p;
  // Only telefon and email may be NULL; the indexes follow the SELECT's column order.
  auto read = db::fields(
      {db::into(row.int64(0), p.id), db::into(row.text(1), p.name), db::into(row.text(2), p.geburtsdatum),
       db::into(row.opt_text(3), p.telefon), db::into(row.opt_text(4), p.email), db::into(row.text(5), p.strasse),
       db::into(row.text(6), p.plz), db::into(row.text(7), p.ort), db::into(row.real(8), p.steigerungsfaktor)});
  if (!read) return std::unexpected(read.error());
  return p;
}

}  // namespace velmoran::commands::shared
