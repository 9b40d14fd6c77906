/*
 * Turns AppError values into a variant name, a text line and a JSON object, and builds them from
 * the errors of lower layers. The name comes from a table indexed by the kind, and the JSON form
 * reuses it. The from_ functions choose the kind: those for pool, file and network errors log
 * before they convert, the SQL one logs just what it cannot classify, and the ZIP one logs
 * nothing.
 */
#include "error/app_error.hpp"

#include <array>

#include "host/logging.hpp"

namespace velmoran {

namespace {
constexpr std::string_view kTarget = "velmoran_lib::error";

// Indexed by the numeric value of AppError::Kind, so the entries must stand in enum order:
// Kind::NotFound is 4 and picks the fifth entry. A kind added to the enum needs its name at the
// same position here.
constexpr std::array<std::string_view, 18> kNames = {"DatabaseNotInitialized",
                                                     "DatabaseConnection",
                                                     "DatabaseLockFailed",
                                                     "Sql",
                                                     "NotFound",
                                                     "Validation",
                                                     "ConstraintViolation",
                                                     "FileSystem",
                                                     "PathResolution",
                                                     "WrongPassword",
                                                     "Crypto",
                                                     "PdfGeneration",
                                                     "BusinessRule",
                                                     "InvalidState",
                                                     "Network",
                                                     "SupportService",
                                                     "Internal",
                                                     "Serialization"};
}  // namespace

std::string_view AppError::type_name() const { return kNames[static_cast<std::size_t>(kind_)]; }

// Excludes the kinds built without text. A new kind counts as carrying a payload until it is
// listed here, and to_json() then sends its text even when empty.
bool AppError::has_payload() const {
  return kind_ != Kind::DatabaseNotInitialized && kind_ != Kind::DatabaseLockFailed && kind_ != Kind::WrongPassword;
}

std::string AppError::to_string() const {
  switch (kind_) {
    case Kind::DatabaseNotInitialized:
      return "Database is not initialized. Please unlock the database first.";
    case Kind::DatabaseConnection:
      return "Database connection error: " + text_;
    case Kind::DatabaseLockFailed:
      return "Failed to acquire database lock";
    case Kind::Sql:
      return "Database error: " + text_;
    case Kind::NotFound:
      // text_ holds the entity here: not_found("Record", 0) reads "Record with id 0 not found".
      return text_ + " with id " + std::to_string(id_) + " not found";
    case Kind::Validation:
      return "Validation error: " + text_;
    case Kind::ConstraintViolation:
      return "Constraint violation: " + text_;
    case Kind::FileSystem:
      return "File system error: " + text_;
    case Kind::PathResolution:
      return "Failed to resolve path: " + text_;
    case Kind::WrongPassword:
      return "Wrong password. Please try again.";
    case Kind::Crypto:
      return "Cryptography error: " + text_;
    case Kind::PdfGeneration:
      return "PDF generation failed: " + text_;
    case Kind::BusinessRule:
      return "Business rule violation: " + text_;
    case Kind::InvalidState:
      return "Invalid state: " + text_;
    case Kind::Network:
      return "Network error: " + text_;
    case Kind::SupportService:
      return "Support service error: " + text_;
    case Kind::Internal:
      return "Internal error: " + text_;
    case Kind::Serialization:
      return "Serialization error: " + text_;
  }
  // Reached just when kind_ matches no case, as a new enumerator would until it gets one.
  return {};
}

nlohmann::json AppError::to_json() const {
  // nlohmann::json keeps object members sorted by name: "details" before "type".
  nlohmann::json j = nlohmann::json::object();
  j["type"] = std::string(type_name());
  // Tested before has_payload(), which is true for NotFound as well; in the other order the id
  // would be lost.
  if (kind_ == Kind::NotFound) {
    j["details"] = nlohmann::json{{"entity", text_}, {"id", id_}};
  } else if (has_payload()) {
    j["details"] = text_;
  }
  // A kind without payload has no "details" member at all: a wrong password gives
  // {"type":"WrongPassword"}.
  return j;
}

AppError from_pool_error(const PoolError& e) {
  log::error(kTarget, "Database connection pool error: " + e.text);
  return AppError::database_connection(e.text);
}

AppError from_sql_error(const DbError& e) {
  // DbError carries neither entity nor id, so a general name and 0 stand in for them.
  if (e.kind == DbError::Kind::NoRows) return AppError::not_found("Record", 0);
  if (e.kind == DbError::Kind::Sqlite && !e.message.empty()) {
    // Told apart by SQLite's message text, not by the result code. Other constraints, such as NOT
    // NULL, fall through to the logged Sql error.
    if (e.message.find("UNIQUE constraint") != std::string::npos ||
        e.message.find("FOREIGN KEY constraint") != std::string::npos)
      return AppError::constraint_violation(e.message);
  }
  log::error(kTarget, "Database error: " + e.message);
  return AppError::sql(e.message);
}

std::string system_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// The string overload does the logging, so an error passed in this form is logged once.
AppError from_io_error(const std::error_code& ec) { return from_io_error(system_error_text(ec)); }

AppError from_io_error(std::string system_text) {
  log::error(kTarget, "File system error: " + system_text);
  return AppError::file_system(std::move(system_text));
}

// The kind is FileSystem, so to_string() reads "File system error: ZIP error: …".
AppError from_zip_error(std::string zip_text) { return AppError::file_system("ZIP error: " + zip_text); }

AppError from_network_error(std::string http_text) {
  log::error(kTarget, "Network error: " + http_text);
  return AppError::network(std::move(http_text));
}

AppError validation_error(std::string_view text) { return AppError::validation(std::string(text)); }

}  // namespace velmoran
