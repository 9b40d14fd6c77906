#pragma once
#include <string_view>

#include "db/query.hpp"
#include "error/app_error.hpp"
#include "records/practice.hpp"

namespace velmoran::commands::shared {

// Every patient read: the patient commands, the document loaders and the frozen invoice.
inline constexpr std::string_view kPatientSelect =
    "SELECT id, name, geburtsdatum, telefon, email, strasse, plz, ort, steigerungsfaktor FROM patients";
Result<records::Patient> map_patient_row(const db::Row& row);

}  // namespace velmoran::commands::shared
