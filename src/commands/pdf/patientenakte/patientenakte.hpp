#pragma once
#include <cstdint>
#include <string>

#include "db/database_state.hpp"
#include "error/app_error.hpp"

namespace velmoran::host {
class Application;
}

// Command bodies of the patient record exports.
namespace velmoran::commands::pdf::patientenakte {

// The path of the written PDF.
Result<std::string> export_patient_pdf(host::Application& app, db::DatabaseState& db, std::int64_t patient_id);
// The path of the written JSON file.
Result<std::string> export_patient_json(host::Application& app, db::DatabaseState& db, std::int64_t patient_id);

}  // namespace velmoran::commands::pdf::patientenakte
