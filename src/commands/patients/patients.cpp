/*
 * Answers every patient operation declared for this namespace with the same internal error,
 * without reading its arguments or the database; the working counterparts are in the patienten
 * namespace.
 */
#include "commands/patients/patients.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::patients {

// The std::unexpected<AppError> converts to whichever Result or Status is returned, so one helper
// serves all these signatures.
Result<std::vector<records::Patient>> get_patients(db::DatabaseState&) { return not_implemented(); }
Result<records::Patient> get_patient(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::int64_t> create_patient(db::DatabaseState&, const records::NewPatient&) { return not_implemented(); }
Status update_patient(db::DatabaseState&, std::int64_t, const records::NewPatient&) { return not_implemented(); }
Status delete_patient(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::vector<records::Patient>> search_patients(db::DatabaseState&, const std::string&) {
  return not_implemented();
}
Result<records::PatientDeletionSummary> get_patient_deletion_summary(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}

}  // namespace velmoran::commands::patients
