#pragma once
#include <string>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/maintenance.hpp"

namespace velmoran::host {
class Application;
}

// Command body of the support ticket.
namespace velmoran::commands::support {

Result<records::SupportTicketResult> submit_support_ticket(host::Application& app, db::DatabaseState& db,
                                                           const std::string& description);

}  // namespace velmoran::commands::support
