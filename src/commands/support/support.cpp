#include "commands/support/support.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::support {

Result<records::SupportTicketResult> submit_support_ticket(host::Application&, db::DatabaseState&,
                                                           const std::string&) {
  return not_implemented();
}

}  // namespace velmoran::commands::support
