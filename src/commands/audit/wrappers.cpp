/*
 * Ties the audit log queries to the command names and argument keys that calls use.
 */
#include "commands/areas.hpp"
#include "commands/audit/audit.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::audit {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  // An empty limit becomes 100 in the body.
  c.add(define("get_audit_logs", Wrapper, &get_audit_logs, kDb, arg<std::optional<std::int64_t>>("limit")));
  c.add(define("get_audit_logs_by_action", Wrapper, &get_audit_logs_by_action, kDb, arg<std::string>("action")));
  c.add(define("get_audit_logs_by_table", Wrapper, &get_audit_logs_by_table, kDb, arg<std::string>("tableName"),
               arg<std::optional<std::int64_t>>("recordId")));
  // Both days count in full: an end of 2026-01-31 still matches 2026-01-31 23:59:59.
  c.add(define("get_audit_logs_by_date_range", Wrapper, &get_audit_logs_by_date_range, kDb,
               arg<std::string>("startDate"), arg<std::string>("endDate")));
}

}  // namespace velmoran::commands::audit
