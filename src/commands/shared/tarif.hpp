#pragma once
#include <string_view>

namespace velmoran::commands::shared {

// The tail of the lookup of a code's tariff valid on a date (?1 the code, ?2 the
// date, compared as year-month-day texts): both bounds inclusive, of overlapping
// tariffs the one with the latest start.
inline constexpr std::string_view kValidOnDate =
    "FROM goa_tarife\n"
    "WHERE code = ?1\n"
    "AND gueltig_ab <= ?2\n"
    "AND (gueltig_bis IS NULL OR gueltig_bis >= ?2)\n"
    "ORDER BY gueltig_ab DESC\n"
    "LIMIT 1";

}  // namespace velmoran::commands::shared
