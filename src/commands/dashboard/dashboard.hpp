#pragma once
#include <string>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "records/dashboard.hpp"

// The dashboard's one read: counts and the first entries of the lists it shows.
namespace velmoran::commands::dashboard {

// How many entries each of the dashboard's lists shows.
inline constexpr std::size_t kListLimit = 5;

// `datum` is the page's local day ("YYYY-MM-DD"): its appointments' sessions.
Result<records::DashboardSummary> get_dashboard_summary(db::DatabaseState& db, const std::string& datum);

}  // namespace velmoran::commands::dashboard
