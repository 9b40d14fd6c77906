#pragma once
#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/maintenance.hpp"

namespace velmoran::host {
class Application;
}

// Command body of the diagnostics archive.
namespace velmoran::commands::diagnostics {

Result<records::DiagnosticsResult> export_diagnostics(host::Application& app, db::DatabaseState& db);

}  // namespace velmoran::commands::diagnostics
