#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "json/field.hpp"

// Reply records of backups, the diagnostics archive and the support ticket
// (snake_case keys).
namespace velmoran::records {

using json::field;

struct BackupInfo {
  std::string filename;
  std::string path;
  std::uint64_t size_bytes = 0;
  std::string created_at;

  static constexpr std::string_view kName = "BackupInfo";
  static constexpr auto fields() {
    using R = BackupInfo;
    return std::tuple{field("filename", &R::filename), field("path", &R::path), field("size_bytes", &R::size_bytes),
                      field("created_at", &R::created_at)};
  }
  bool operator==(const BackupInfo&) const = default;
};

struct DiagnosticsResult {
  std::string filename;
  std::string path;
  std::uint64_t size_bytes = 0;

  static constexpr std::string_view kName = "DiagnosticsResult";
  static constexpr auto fields() {
    using R = DiagnosticsResult;
    return std::tuple{field("filename", &R::filename), field("path", &R::path), field("size_bytes", &R::size_bytes)};
  }
  bool operator==(const DiagnosticsResult&) const = default;
};

struct SupportTicketResult {
  std::int64_t ticket_id = 0;
  std::string message;

  static constexpr std::string_view kName = "SupportTicketResult";
  static constexpr auto fields() {
    using R = SupportTicketResult;
    return std::tuple{field("ticket_id", &R::ticket_id), field("message", &R::message)};
  }
  bool operator==(const SupportTicketResult&) const = default;
};

}  // namespace velmoran::records
