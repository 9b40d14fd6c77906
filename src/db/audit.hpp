#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "db/pool.hpp"
#include "error/app_error.hpp"

// The one way rows enter audit_logs. Callers hold the DatabaseState lock. The
// pooled forms borrow a connection of their own (autocommit: the row stays even
// when the caller's later steps fail); the _tx forms write on the caller's
// connection, inside its open transaction where there is one.
namespace velmoran::db {

using OptText = std::optional<std::string_view>;
using OptId = std::optional<std::int64_t>;

Status log_audit(Pool& pool, std::string_view action, std::string_view table_name, OptId record_id,
                 OptText field_name, OptText old_value, OptText new_value);
Status log_audit_tx(Connection& conn, std::string_view action, std::string_view table_name, OptId record_id,
                    OptText field_name, OptText old_value, OptText new_value);

Status audit_create(Pool& pool, std::string_view table_name, std::int64_t record_id);
Status audit_create_tx(Connection& conn, std::string_view table_name, std::int64_t record_id);
// Writes nothing when old and new are equal (both absent, or the same bytes).
Status audit_field_update(Pool& pool, std::string_view table_name, std::int64_t record_id,
                          std::string_view field_name, OptText old_value, OptText new_value);
Status audit_field_update_tx(Connection& conn, std::string_view table_name, std::int64_t record_id,
                             std::string_view field_name, OptText old_value, OptText new_value);
Status audit_read(Pool& pool, std::string_view table_name, std::int64_t record_id);
Status audit_delete(Pool& pool, std::string_view table_name, std::int64_t record_id);

}  // namespace velmoran::db
