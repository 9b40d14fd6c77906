#pragma once
#include <cstdint>
#include <vector>

#include "db/database_state.hpp"
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/billing.hpp"

// Command bodies of the dunning letters.
namespace velmoran::commands::mahnungen {

// The letter with its invoice number, patient name and the invoice's amount; the
// document loader reads letters with it, too.
inline constexpr std::string_view kMahnungSelect =
    "SELECT m.id, m.rechnung_id, m.mahnstufe, m.mahndatum, m.faellig_bis,\n"
    "       m.mahngebuehr, m.notizen,\n"
    "       r.rechnungsnummer, p.name,\n"
    "       COALESCE((SELECT SUM(betrag) FROM rechnungs_positionen WHERE rechnung_id = r.id), 0.0)\n"
    "FROM mahnungen m\n"
    "INNER JOIN rechnungen r ON m.rechnung_id = r.id\n"
    "INNER JOIN patients p ON r.patient_id = p.id";
Result<records::Mahnung> map_mahnung_row(const db::Row& row);
// Sets the letter's invoice total to the sum of the invoice's positions in cents.
Status with_invoice_total(db::Connection& conn, records::Mahnung& m);

Result<std::vector<records::Mahnung>> get_mahnungen(db::DatabaseState& db);
Result<records::Mahnung> get_mahnung(db::DatabaseState& db, std::int64_t id);
Result<std::vector<records::Mahnung>> get_mahnungen_by_rechnung(db::DatabaseState& db, std::int64_t rechnung_id);
Result<std::int64_t> create_mahnung(db::DatabaseState& db, const records::NewMahnung& mahnung);
Result<std::int32_t> get_next_mahnstufe(db::DatabaseState& db, std::int64_t rechnung_id);

}  // namespace velmoran::commands::mahnungen
