#pragma once
// The wall clock every recorded, printed or compared day and time comes from, read
// in local time (the invoice number's year, payment and cancellation dates, the
// overdue list, a letter's date, the patient record's date and name, the logo's
// time, the name an unfinished creation is set aside under, the times of the
// diagnostics archive). Test tools may fix "now"; the program never does.
#include <ctime>
#include <optional>
#include <string>

namespace velmoran::host {

// Seconds since the epoch: the fixed instant when one is set, else the system clock.
std::time_t now_seconds();

// The same instant with its fraction of a second (none when fixed).
std::timespec now_timespec();

// Fixes (or with nullopt releases) the instant now_seconds() answers.
void set_fixed_now(std::optional<std::time_t> instant);

// Reads a local date-time "YYYY-MM-DDTHH:MM:SS" (or with a blank) as an instant
// in the process's time zone; nullopt for any other text.
std::optional<std::time_t> parse_local_datetime(const std::string& text);

// The current local calendar day, "YYYY-MM-DD".
std::string local_today();
// The current local date and time, "YYYY-MM-DD HH:MM:SS".
std::string local_now_text();
// The current local date and time in strftime's `pattern` (at most 63 bytes).
std::string local_now_as(const char* pattern);
// The current local calendar year.
int local_year();

// `t` in local time as RFC 3339 text with its offset; the fraction of a second only when
// it is not zero, with as many digits (3, 6 or 9) as it needs. Listings sort by this
// text, so every recorded instant of this kind is written by it.
std::string rfc3339_local(const std::timespec& t);

}  // namespace velmoran::host
