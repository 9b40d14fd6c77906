#pragma once
#include <optional>
#include <string_view>

#include "db/query.hpp"
#include "db/sqlite.hpp"
#include "error/app_error.hpp"
#include "records/documents.hpp"
#include "typeset/rechnung.hpp"

namespace velmoran::commands::shared {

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

// The stored practice data, or none when the row is missing or unreadable.
std::optional<records::PraxisStammdaten> read_praxis_or_none(db::Connection& conn);

// The stored logo with its file extension, or the database error (no row included).
Result<typeset::LogoFile> read_logo_with_extension(db::Connection& conn);

}  // namespace velmoran::commands::shared
