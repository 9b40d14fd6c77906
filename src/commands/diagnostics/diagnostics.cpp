#include "commands/diagnostics/diagnostics.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::diagnostics {

Result<records::DiagnosticsResult> export_diagnostics(host::Application&, db::DatabaseState&) {
  return not_implemented();
}

}  // namespace velmoran::commands::diagnostics
