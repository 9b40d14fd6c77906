#include "commands/audit/audit.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::audit {

Result<std::vector<records::AuditLog>> get_audit_logs(db::DatabaseState&, std::optional<std::int64_t>) {
  return not_implemented();
}
Result<std::vector<records::AuditLog>> get_audit_logs_by_action(db::DatabaseState&, const std::string&) {
  return not_implemented();
}
Result<std::vector<records::AuditLog>> get_audit_logs_by_table(db::DatabaseState&, const std::string&,
                                                               std::optional<std::int64_t>) {
  return not_implemented();
}
Result<std::vector<records::AuditLog>> get_audit_logs_by_date_range(db::DatabaseState&, const std::string&,
                                                                    const std::string&) {
  return not_implemented();
}

}  // namespace velmoran::commands::audit
