/*
 * Declares the commands that read, grant, withdraw and delete a patient's consents. A consent is
 * addressed by patient_id and typ rather than by a row id. Only upsert_einwilligung returns an id,
 * that of the row written, whether new or renewed.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/practice.hpp"

// Command bodies of the consents.
namespace velmoran::commands::einwilligungen {

Result<std::vector<records::Einwilligung>> get_einwilligungen_by_patient(db::DatabaseState& db,
                                                                         std::int64_t patient_id);
Result<records::EinwilligungsStatus> get_einwilligungs_status(db::DatabaseState& db, std::int64_t patient_id);
Result<std::int64_t> upsert_einwilligung(db::DatabaseState& db, const records::NewEinwilligung& einwilligung);
Status widerrufe_einwilligung(db::DatabaseState& db, std::int64_t patient_id, const std::string& typ,
                              const std::string& widerrufen_am);
Status delete_einwilligung(db::DatabaseState& db, std::int64_t patient_id, const std::string& typ);

}  // namespace velmoran::commands::einwilligungen
