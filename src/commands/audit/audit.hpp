#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/store.hpp"

// Command bodies of the audit log queries, newest entries first.
namespace velmoran::commands::audit {

// At most `limit` entries, 100 when absent.
Result<std::vector<records::AuditLog>> get_audit_logs(db::DatabaseState& db, std::optional<std::int64_t> limit);
Result<std::vector<records::AuditLog>> get_audit_logs_by_action(db::DatabaseState& db, const std::string& action);
// One record's entries when `record_id` is given, else the whole table's.
Result<std::vector<records::AuditLog>> get_audit_logs_by_table(db::DatabaseState& db, const std::string& table_name,
                                                               std::optional<std::int64_t> record_id);
Result<std::vector<records::AuditLog>> get_audit_logs_by_date_range(db::DatabaseState& db,
                                                                    const std::string& start_date,
                                                                    const std::string& end_date);

}  // namespace velmoran::commands::audit
