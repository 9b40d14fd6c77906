#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/shared/rechnung_status.hpp"
#include "db/database_state.hpp"
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/billing.hpp"
#include "records/practice.hpp"

// Command bodies of invoices, their positions, overdue invoices and session fees.
namespace velmoran::commands::rechnungen {

Result<std::vector<records::Rechnung>> get_rechnungen(db::DatabaseState& db);
Result<records::Rechnung> get_rechnung(db::DatabaseState& db, std::int64_t id);
Result<std::vector<records::Rechnung>> get_rechnungen_by_patient(db::DatabaseState& db, std::int64_t patient_id);
Result<std::int64_t> create_rechnung(db::DatabaseState& db, const records::NewRechnung& rechnung);
Status update_rechnung(db::DatabaseState& db, std::int64_t id, const records::UpdateRechnung& rechnung);
Status delete_rechnung(db::DatabaseState& db, std::int64_t id);
// The invoice number assigned.
Result<std::string> send_rechnung(db::DatabaseState& db, std::int64_t id);
// The id of the cancellation invoice when the new status is Storniert.
Result<std::optional<std::int64_t>> change_rechnung_status(db::DatabaseState& db, std::int64_t id,
                                                           shared::RechnungStatus new_status);
// The same inside the caller's open transaction on `conn` (which it neither
// begins nor ends): for commands that cancel an invoice as one step of their own.
Result<std::optional<std::int64_t>> change_rechnung_status_in(db::Connection& conn, std::int64_t id,
                                                              shared::RechnungStatus new_status);
Result<double> calculate_rechnung_total(db::DatabaseState& db, std::int64_t rechnung_id);
// A row of id, rechnung_id, sitzung_id, beschreibung, einzelbetrag, steigerungsfaktor,
// betrag, begruendung_text, begruendung_id.
Result<records::RechnungsPosition> map_position_row(const db::Row& row);
Result<std::vector<records::RechnungsPosition>> get_rechnungs_positionen(db::DatabaseState& db,
                                                                         std::int64_t rechnung_id);
Result<std::int64_t> create_rechnungs_position(db::DatabaseState& db, const records::NewRechnungsPosition& position);
Status update_rechnungs_position(db::DatabaseState& db, std::int64_t id, const records::NewRechnungsPosition& position);
Status delete_rechnungs_position(db::DatabaseState& db, std::int64_t id);
Result<std::vector<records::UeberfaelligeRechnung>> get_ueberfaellige_rechnungen(db::DatabaseState& db);
// The overdue list's length and its first `limit` entries, on a connection the caller holds.
struct OverdueHead {
  std::int64_t count = 0;
  std::vector<records::UeberfaelligeRechnung> first;
};
Result<OverdueHead> first_ueberfaellige_rechnungen(db::Connection& conn, std::size_t limit);
// All patients when `patient_id` is absent.
Result<std::vector<records::Sitzung>> get_unbilled_sitzungen(db::DatabaseState& db,
                                                             std::optional<std::int64_t> patient_id);
Result<double> calculate_sitzung_betrag(db::DatabaseState& db, std::int64_t sitzung_id);

}  // namespace velmoran::commands::rechnungen
