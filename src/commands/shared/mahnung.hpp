#pragma once
#include <string_view>

#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/billing.hpp"

namespace velmoran::commands::shared {

// The letter with its invoice number, patient name and the invoice's amount: the
// dunning commands and the document loader.
inline constexpr std::string_view kMahnungSelect =
    "SELECT m.id, m.rechnung_id, m.mahnstufe, m.mahndatum, m.faellig_bis,\n"
    "       m.mahngebuehr, m.notizen,\n"
    "       r.rechnungsnummer, p.name,\n"
    "       COALESCE((SELECT SUM(betrag) FROM rechnungs_positionen WHERE rechnung_id = r.id), 0.0)\n"
    "FROM mahnungen m\n"
    "INNER JOIN rechnungen r ON m.rechnung_id = r.id\n"
    "INNER JOIN patients p ON r.patient_id = p.id";
Result<records::Mahnung> map_mahnung_row(const db::Row& row);

}  // namespace velmoran::commands::shared
