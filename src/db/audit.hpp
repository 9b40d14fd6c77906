#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/database_state.hpp"
#include "db/pool.hpp"
#include "error/app_error.hpp"

// The one way rows enter audit_logs. Callers hold the DatabaseState lock. The
// pooled forms write on the connection of the command body that runs (inside the
// body's transaction, which commits whatever the body answers, so the row stays
// even when the caller's later steps fail, and commits with the change), else on
// a connection of their own; the _tx forms write on the caller's connection.
// Inside a transaction each row is a savepoint of its own: a failed insert that a
// caller lets pass takes nothing else with it.
namespace velmoran::db {

using OptText = std::optional<std::string_view>;
using OptId = std::optional<std::int64_t>;

Status log_audit(Pool& pool, std::string_view action, std::string_view table_name, OptId record_id, OptText field_name,
                 OptText old_value, OptText new_value);
Status log_audit_tx(Connection& conn, std::string_view action, std::string_view table_name, OptId record_id,
                    OptText field_name, OptText old_value, OptText new_value);

Status audit_create(Pool& pool, std::string_view table_name, std::int64_t record_id);
Status audit_create_tx(Connection& conn, std::string_view table_name, std::int64_t record_id);
// Writes nothing when old and new are equal (both absent, or the same bytes).
Status audit_field_update(Pool& pool, std::string_view table_name, std::int64_t record_id, std::string_view field_name,
                          OptText old_value, OptText new_value);
Status audit_field_update_tx(Connection& conn, std::string_view table_name, std::int64_t record_id,
                             std::string_view field_name, OptText old_value, OptText new_value);
Status audit_read(Pool& pool, std::string_view table_name, std::int64_t record_id);
Status audit_delete(Pool& pool, std::string_view table_name, std::int64_t record_id);

// An optional text as the audit writer takes it.
inline OptText view(const std::optional<std::string>& v) { return v ? OptText(*v) : std::nullopt; }

// Bodies drop a failed audit write and go on; the conversion has logged it.
inline void drop_audit_failure(const Status& audit) { (void)audit; }

// Under the DatabaseState lock, in one transaction: `body`, then "DELETE" /
// `table` / `id` (a failed audit write is dropped). A failing body rolls its
// steps back, writes no row and returns its error.
Status audited_delete(DatabaseState& state, std::string_view table, std::int64_t id,
                      const std::function<Status(Connection&)>& body);

}  // namespace velmoran::db
