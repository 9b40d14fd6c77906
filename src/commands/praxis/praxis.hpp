#pragma once
#include <optional>
#include <string_view>

#include "db/database_state.hpp"
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/documents.hpp"

// Command bodies of the practice's master data.
namespace velmoran::commands::praxis {

// The whole practice row with the settings defaults filled in by the statement;
// every reader of the whole row (the commands, document loaders, preview) uses it
// with map_praxis_stammdaten_row.
inline constexpr std::string_view kPraxisStatement =
    "SELECT id, praxisname, inhaber, titel, strasse, plz, ort, telefon, email,\n"
    "steuernummer, bank_name, bank_iban, bank_bic,\n"
    "COALESCE(default_steigerungsfaktor, 2.3), COALESCE(zahlungsfrist_tage, 14),\n"
    "COALESCE(mahnfrist_tage, 14), COALESCE(mahngebuehr_1, 0.0), COALESCE(mahngebuehr_2, 5.0),\n"
    "COALESCE(mahngebuehr_3, 10.0), COALESCE(arbeitszeit_start, '08:00'),\n"
    "COALESCE(arbeitszeit_ende, '18:00')\n"
    "FROM praxis_stammdaten WHERE id = 1";

// Columns 0 to 20 of a row of kPraxisStatement; the first unreadable column fails.
Result<records::PraxisStammdaten> map_praxis_stammdaten_row(const db::Row& row);

Result<std::optional<records::PraxisStammdaten>> get_praxis_stammdaten(db::DatabaseState& db);
Result<records::PraxisStammdaten> save_praxis_stammdaten(db::DatabaseState& db,
                                                         const records::UpdatePraxisStammdaten& stammdaten);

}  // namespace velmoran::commands::praxis
