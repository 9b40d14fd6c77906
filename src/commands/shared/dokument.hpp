#pragma once
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/practice.hpp"

namespace velmoran::commands::shared {

// The letter with its patient's name: the letter commands and the document loader.
inline constexpr const char* kDokumentSelect =
    "SELECT d.id, d.patient_id, p.name, d.empfaenger, d.betreff,\n"
    "d.inhalt, d.datum, d.status\n"
    "FROM dokumente d\n"
    "INNER JOIN patients p ON d.patient_id = p.id\n";
Result<records::Dokument> map_dokument(const db::Row& row);

}  // namespace velmoran::commands::shared
