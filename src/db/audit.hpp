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

// An optional text as the audit writer takes it.
inline OptText view(const std::optional<std::string>& v) { return v ? OptText(*v) : std::nullopt; }

// Bodies drop a failed audit write and go on; the conversion has logged it.
inline void drop_audit_failure(const Status& audit) { (void)audit; }

// Under the DatabaseState lock: writes "DELETE" / `table` / `id` on a pooled
// connection of its own (a failed write is dropped, the row stays whatever follows),
// then borrows a connection, runs "BEGIN TRANSACTION", `body` and "COMMIT". A
// failing body rolls the transaction back and returns its error.
Status audited_delete(DatabaseState& state, std::string_view table, std::int64_t id,
                      const std::function<Status(Connection&)>& body);

}  // namespace velmoran::db
