#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace velmoran {

// The one error type of every command body. Variant order is part of the
// command surface; do not reorder.
class AppError {
 public:
  enum class Kind : std::uint8_t {
    DatabaseNotInitialized,
    DatabaseConnection,
    DatabaseLockFailed,
    Sql,
    NotFound,
    Validation,
    ConstraintViolation,
    FileSystem,
    PathResolution,
    WrongPassword,
    Crypto,
    PdfGeneration,
    BusinessRule,
    InvalidState,
    Network,
    SupportService,
    Internal,
    Serialization,
  };

  static AppError database_not_initialized() { return AppError(Kind::DatabaseNotInitialized); }
  static AppError database_connection(std::string t) { return AppError(Kind::DatabaseConnection, std::move(t)); }
  static AppError database_lock_failed() { return AppError(Kind::DatabaseLockFailed); }
  static AppError sql(std::string t) { return AppError(Kind::Sql, std::move(t)); }
  static AppError not_found(std::string entity, std::int64_t id) {
    AppError e(Kind::NotFound, std::move(entity));
    e.id_ = id;
    return e;
  }
  static AppError validation(std::string t) { return AppError(Kind::Validation, std::move(t)); }
  static AppError constraint_violation(std::string t) { return AppError(Kind::ConstraintViolation, std::move(t)); }
  static AppError file_system(std::string t) { return AppError(Kind::FileSystem, std::move(t)); }
  static AppError path_resolution(std::string t) { return AppError(Kind::PathResolution, std::move(t)); }
  static AppError wrong_password() { return AppError(Kind::WrongPassword); }
  static AppError crypto(std::string t) { return AppError(Kind::Crypto, std::move(t)); }
  static AppError pdf_generation(std::string t) { return AppError(Kind::PdfGeneration, std::move(t)); }
  static AppError business_rule(std::string t) { return AppError(Kind::BusinessRule, std::move(t)); }
  static AppError invalid_state(std::string t) { return AppError(Kind::InvalidState, std::move(t)); }
  static AppError network(std::string t) { return AppError(Kind::Network, std::move(t)); }
  static AppError support_service(std::string t) { return AppError(Kind::SupportService, std::move(t)); }
  static AppError internal(std::string t) { return AppError(Kind::Internal, std::move(t)); }
  static AppError serialization(std::string t) { return AppError(Kind::Serialization, std::move(t)); }

  Kind kind() const { return kind_; }
  // Variant name as sent in `type`.
  std::string_view type_name() const;
  // Payload text (the entity for NotFound; empty for the payload-less variants).
  const std::string& details() const { return text_; }
  const std::string& entity() const { return text_; }
  std::int64_t id() const { return id_; }
  bool has_payload() const;

  // The text form that log lines print.
  std::string to_string() const;
  // The JSON form the page receives: {"details":…,"type":…} (members in name order).
  nlohmann::json to_json() const;

  bool operator==(const AppError&) const = default;

 private:
  explicit AppError(Kind k, std::string t = {}) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
  std::int64_t id_ = 0;
};

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

// --- Errors of the components that the conversions below turn into AppError ---

// An error of the database access layer.
struct DbError {
  enum class Kind { NoRows, Sqlite, Other };
  Kind kind = Kind::Other;
  int code = 0;         // SQLite result code, where there is one
  std::string message;  // SQLite's own message, or the layer's text
  static DbError no_rows() { return {Kind::NoRows, 0, "Query returned no rows"}; }
};

// An error of the connection pool (its text, e.g. "timed out waiting for connection: …").
struct PoolError {
  std::string text;
};

// Conversions (each logs as the command surface prescribes).
AppError from_pool_error(const PoolError& e);
AppError from_sql_error(const DbError& e);
AppError from_io_error(const std::error_code& ec);
AppError from_io_error(std::string system_text);
AppError from_zip_error(std::string zip_text);
AppError from_network_error(std::string http_text);
AppError validation_error(std::string_view text);

// Text of a system error as reported to the user: "<description> (os error N)".
std::string system_error_text(const std::error_code& ec);

}  // namespace velmoran
