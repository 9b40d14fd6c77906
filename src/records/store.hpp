#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/field.hpp"

// Records of the encrypted store: the audit log and the reply of creating or
// unlocking the database.
namespace velmoran::records {

using json::field;

// One row of audit_logs.
struct AuditLog {
  std::int64_t id = 0;
  std::string timestamp;
  std::string action;
  std::string table_name;
  std::optional<std::int64_t> record_id;
  std::optional<std::string> field_name;
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;

  static constexpr std::string_view kName = "AuditLog";
  static constexpr auto fields() {
    using R = AuditLog;
    return std::tuple{field("id", &R::id),
                      field("timestamp", &R::timestamp),
                      field("action", &R::action),
                      field("tableName", &R::table_name),
                      field("recordId", &R::record_id),
                      field("fieldName", &R::field_name),
                      field("oldValue", &R::old_value),
                      field("newValue", &R::new_value)};
  }
  bool operator==(const AuditLog&) const = default;
};

// The reply of init_database; the recovery code only when a database was created.
struct InitDatabaseResult {
  std::string message;
  std::optional<std::string> recovery_code;
  // After a restore: the invoice numbers the replaced database had given out that
  // the restored one does not hold (null otherwise).
  std::optional<std::vector<std::string>> missing_invoice_numbers;
  // After a restore that could not read the numbers the replaced database had
  // given out: they are unknown (until confirmed, like the missing ones).
  bool restored_numbers_unknown = false;

  static constexpr std::string_view kName = "InitDatabaseResult";
  static constexpr auto fields() {
    using R = InitDatabaseResult;
    return std::tuple{field("message", &R::message), field("recovery_code", &R::recovery_code),
                      field("missing_invoice_numbers", &R::missing_invoice_numbers),
                      field("restored_numbers_unknown", &R::restored_numbers_unknown)};
  }
  bool operator==(const InitDatabaseResult&) const = default;
};

}  // namespace velmoran::records
