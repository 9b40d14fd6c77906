#pragma once
// Calendar days and times of day as the store keeps them: "YYYY-MM-DD" and
// "HH:MM" texts, compared as texts.
#include <optional>
#include <string>
#include <string_view>

namespace velmoran::records {

// Whether `text` is exactly "YYYY-MM-DD" naming a day of the Gregorian calendar
// (years 1000 to 9999, so that text order is date order).
bool is_calendar_day(std::string_view text);

// The refusal of a date argument that is not a calendar day; `label` names the field.
std::string not_a_day_text(std::string_view label, std::string_view value);

// A time of day as the store keeps it, "HH:MM", read from "9:00" or "09:00"
// (blanks around it and seconds after it aside); nullopt for what is no time of day.
std::optional<std::string> clock_time(std::string_view text);

// The refusal of a time argument that is no time of day; `label` names the field.
std::string not_a_time_text(std::string_view label, std::string_view value);

// The day `days` after the calendar day `iso` (before it when negative); nullopt
// when `iso` is not one.
std::optional<std::string> add_days(std::string_view iso, int days);

// "15.01.2025" for "2025-01-15"; other text as it is.
std::string numeric_german_date(std::string_view iso);

}  // namespace velmoran::records
