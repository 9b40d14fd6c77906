/*
 * Declares the patient operations that wrappers.cpp registers as commands; the two list reads hand
 * back JSON written from the rows instead of a vector.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/database_state.hpp"
#include "db/query.hpp"
#include "error/app_error.hpp"
#include "json/value.hpp"
#include "records/practice.hpp"

// Command bodies of the patients.
namespace velmoran::commands::patienten {

Result<json::Written<std::vector<records::Patient>>> get_patients(db::DatabaseState& db);
Result<records::Patient> get_patient(db::DatabaseState& db, std::int64_t id);
Result<std::int64_t> create_patient(db::DatabaseState& db, const records::NewPatient& patient);
// Without a steigerungsfaktor the stored one stays, whereas create_patient falls back to the
// practice's default.
Status update_patient(db::DatabaseState& db, std::int64_t id, const records::NewPatient& patient);
// Refused with a business-rule error as soon as one invoice has a status other than 'entwurf'.
Status delete_patient(db::DatabaseState& db, std::int64_t id);
Result<json::Written<std::vector<records::Patient>>> search_patients(db::DatabaseState& db, const std::string& query);
Result<records::PatientDeletionSummary> get_patient_deletion_summary(db::DatabaseState& db, std::int64_t id);

}  // namespace velmoran::commands::patienten
