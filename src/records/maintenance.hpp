#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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

// A restore as recorded in the store it brought back: the invoice numbers the
// replaced store had given out that the backup lacks, or that they are unknown.
struct RestoredInvoiceNumbers {
  std::string restored_at;
  std::vector<std::string> missing_numbers;
  bool numbers_unknown = false;
  std::optional<std::string> confirmed_at;

  static constexpr std::string_view kName = "RestoredInvoiceNumbers";
  static constexpr auto fields() {
    using R = RestoredInvoiceNumbers;
    return std::tuple{field("restored_at", &R::restored_at), field("missing_numbers", &R::missing_numbers),
                      field("numbers_unknown", &R::numbers_unknown), field("confirmed_at", &R::confirmed_at)};
  }
  bool operator==(const RestoredInvoiceNumbers&) const = default;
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
