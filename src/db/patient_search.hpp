#pragma once
// The folded texts the patient search indexes (migrations/0022-patienten-suchtext):
// the program writes them into each patient's row as it writes the patient, and
// plain triggers carry them into the trigram index, so that a standard SQLCipher
// build checks and writes the store. A patient that such a build wrote or changed
// waits in patients_search_pending until the program folds it.
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"

namespace velmoran::db {

struct PatientFolds {
  std::string name, ort;
  std::optional<std::string> telefon;
};

PatientFolds fold_patient(std::string_view name, std::string_view ort, const std::optional<std::string>& telefon);

// Folds every patient patients_search_pending names, in one transaction, and
// clears the notes; reads only the empty table when there are none.
DbStatus fold_pending_patients(Connection& conn);

}  // namespace velmoran::db
