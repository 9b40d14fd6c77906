#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/database_state.hpp"
#include "db/sqlite.hpp"
#include "error/app_error.hpp"
#include "records/maintenance.hpp"

namespace velmoran::host {
class Application;
}

// The diagnostics archive handed to the support service: installation facts, six
// record counts, whether the practice data is filled in, and the program's own log
// files. It never carries patient data, practice texts, keys or the database.
namespace velmoran::commands::diagnostics {

inline constexpr std::string_view kTarget = "velmoran_lib::commands::diagnostics";
inline constexpr std::string_view kFilePrefix = "velmoran-diagnose-";

struct SystemInfo {
  std::string app_version;
  std::string os_name;
  std::string os_version;
  std::string arch;
  std::string timestamp;
};

struct DatabaseStats {
  std::int64_t patienten_count = 0;
  std::int64_t therapien_count = 0;
  std::int64_t sitzungen_count = 0;
  std::int64_t rechnungen_count = 0;
  std::int64_t dokumente_count = 0;
  std::int64_t mahnungen_count = 0;
};

struct PraxisSettingsSummary {
  bool has_praxisname = false;
  bool has_inhaber = false;
  bool has_bankverbindung = false;
  double default_steigerungsfaktor = 2.3;
  std::int32_t zahlungsfrist_tage = 14;
  std::int32_t mahnfrist_tage = 14;
};

// Pretty JSON (two-space indent, no final line break), members in record order.
std::string to_json(const SystemInfo& s);
std::string to_json(const DatabaseStats& s);
std::string to_json(const PraxisSettingsSummary& s);

// "<distribution name> (<kernel release>)" from os-release and uname; never fails.
std::string query_os_version();
// The same from given texts (os-release contents, kernel release), for tests.
std::string os_version_from(std::string_view os_release, std::string_view kernel_release);

Result<DatabaseStats> read_database_stats(db::Connection& conn);
// No practice row is nullopt; the caller uses the defaults.
Result<std::optional<PraxisSettingsSummary>> read_praxis_settings_summary(db::Connection& conn);

// The complete archive in memory (the support ticket's attachment).
Result<std::string> build_support_diagnostics_zip(host::Application& app, db::DatabaseState& db);

Result<records::DiagnosticsResult> export_diagnostics(host::Application& app, db::DatabaseState& db);

}  // namespace velmoran::commands::diagnostics
