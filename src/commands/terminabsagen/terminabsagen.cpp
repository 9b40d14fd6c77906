/*
 * Reads, records and deletes appointment cancellations in the terminabsagen table. Both reads
 * append their own clause to one shared column list and hand the rows to the shared row mapper.
 * Recording a cancellation runs on a single connection: it loads the appointment, turns its stored
 * date and time into a calendar value, compares that with the program's clock, looks for an
 * earlier cancellation and only then inserts.
 */
#include "commands/terminabsagen/terminabsagen.hpp"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "commands/shared/terminabsage.hpp"
#include "db/query.hpp"
#include "host/clock.hpp"

namespace velmoran::commands::terminabsagen {

using shared::map_terminabsage_row;

namespace {

// The same five columns, in the same order, as the cancellation part of the appointment select in
// termine.cpp, since one mapper reads both. The text ends in a newline so that a WHERE or ORDER BY
// can be appended directly.
constexpr std::string_view kSelect =
    "SELECT id, termin_id, abgesagt_von, kurzfristig, grund\n"
    "FROM terminabsagen\n";

// A calendar date and time without a time zone, compared field by field.
struct LocalDateTime {
  long long year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long long nanos = 0;
  // Compares from year down to nanos, so the first differing field decides. The tuple holds
  // references to the fields and must not outlive the object.
  auto key() const { return std::tie(year, month, day, hour, minute, second, nanos); }
};

bool is_leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table. February 2024 gives 29, February 1900 gives 28.
int days_in_month(long long y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads between `min_digits` and `max_digits` decimal digits at `pos`.
bool number(std::string_view s, std::size_t& pos, std::size_t min_digits, std::size_t max_digits, long long& out) {
  std::size_t n = 0;
  out = 0;
  // Stops after `max_digits` and leaves further digits unread, so a following literal() refuses
  // them: in "123-" with a maximum of 2, the 3 meets the expected '-'. The callers' limit of 9
  // digits also keeps `out` from overflowing.
  while (pos < s.size() && n < max_digits && s[pos] >= '0' && s[pos] <= '9') {
    out = out * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  return n >= min_digits;
}

bool literal(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// "YYYY-MM-DDTHH:MM" with nothing before or after; the date must exist and the
// time lie within the day. Seconds or any other form are refused.
std::optional<LocalDateTime> parse_start(std::string_view s) {
  std::size_t pos = 0;
  long long y = 0, mo = 0, d = 0, h = 0, mi = 0;
  // Each part starts where the one before it stopped, so the order of the chain is the format.
  // Month, day, hour and minute may have one digit: "9:05" gives hour 9, minute 5. The last test
  // refuses trailing text such as ":00".
  if (!number(s, pos, 1, 9, y) || !literal(s, pos, '-') || !number(s, pos, 1, 2, mo) || !literal(s, pos, '-') ||
      !number(s, pos, 1, 2, d) || !literal(s, pos, 'T') || !number(s, pos, 1, 2, h) || !literal(s, pos, ':') ||
      !number(s, pos, 1, 2, mi) || pos != s.size())
    return std::nullopt;
  // The month is checked first because days_in_month indexes its table with it. Hour and minute
  // need no lower bound, as number() reads no sign.
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, static_cast<int>(mo)) || h > 23 || mi > 59)
    return std::nullopt;
  return LocalDateTime{y, static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h), static_cast<int>(mi), 0, 0};
}

// The program's clock (a test may fix it), as the other recorded days are.
LocalDateTime local_now() {
  const std::timespec now = host::now_timespec();
  std::tm tm{};
  localtime_r(&now.tv_sec, &tm);
  // tm_year counts from 1900 and tm_mon from 0: 125 and 0 become January 2025.
  return LocalDateTime{tm.tm_year + 1900LL,
                       tm.tm_mon + 1,
                       tm.tm_mday,
                       tm.tm_hour,
                       tm.tm_min,
                       tm.tm_sec,
                       static_cast<long long>(now.tv_nsec)};
}

struct Start {
  std::string datum, uhrzeit;
};

}  // namespace

Result<std::vector<records::Terminabsage>> get_terminabsagen(db::DatabaseState& db) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_all<records::Terminabsage>(c.conn(), std::string(kSelect) + "ORDER BY id DESC",
                                                [](const db::Row& row) { return map_terminabsage_row(row); });
  });
}

Result<std::optional<records::Terminabsage>> get_terminabsage_by_termin(db::DatabaseState& db, std::int64_t termin_id) {
  return db.with_connection([&](db::PooledConnection& c) {
    // No matching row is an empty optional, not an error.
    return db::maybe_one<records::Terminabsage>(
        c.conn(), std::string(kSelect) + "WHERE termin_id = ?",
        [](const db::Row& row) { return map_terminabsage_row(row); }, termin_id);
  });
}

Result<std::int64_t> create_terminabsage(db::DatabaseState& db, const records::NewTerminabsage& absage) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    auto termin = db::maybe_one<Start>(
        conn, "SELECT datum, uhrzeit FROM termine WHERE id = ?",
        [](const db::Row& row) -> Result<Start> {
          Start s;
          auto read = db::fields({db::into(row.text(0), s.datum), db::into(row.text(1), s.uhrzeit)});
          if (!read) return std::unexpected(read.error());
          return s;
        },
        absage.termin_id);
    if (!termin) return std::unexpected(termin.error());
    if (!*termin) return std::unexpected(AppError::not_found("Termin", absage.termin_id));

    const LocalDateTime now = local_now();
    // "2025-03-14" and "09:30" become "2025-03-14T09:30", the form parse_start reads.
    const auto start = parse_start((*termin)->datum + "T" + (*termin)->uhrzeit);
    if (!start) return std::unexpected(AppError::validation("Ungültiges Datum/Uhrzeit"));
    // The start has zero seconds and nanos while the clock keeps its own, so a 09:00 appointment
    // can still be cancelled at exactly 09:00:00 but no longer at 09:00:01.
    if (start->key() < now.key())
      return std::unexpected(AppError::business_rule("Vergangene Termine können nicht abgesagt werden"));

    // A failing look-up counts as not cancelled: the UNIQUE constraint still
    // refuses a second row.
    auto cancelled = db::maybe_one<std::int64_t>(
        conn, "SELECT 1 FROM terminabsagen WHERE termin_id = ?", [](const db::Row& row) { return row.int64(0); },
        absage.termin_id);
    if (cancelled && *cancelled)
      return std::unexpected(AppError::business_rule("Dieser Termin wurde bereits abgesagt"));

    auto inserted =
        db::execute(conn, "INSERT INTO terminabsagen (termin_id, abgesagt_von, kurzfristig, grund) VALUES (?, ?, ?, ?)",
                    absage.termin_id, absage.abgesagt_von, std::int64_t{absage.kurzfristig ? 1 : 0}, absage.grund);
    if (!inserted) return std::unexpected(inserted.error());
    // Read on the connection that did the insert, because the last row id belongs to a connection.
    return conn.last_insert_rowid();
  });
}

Status delete_terminabsage(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection(
      [&](db::PooledConnection& c) { return db::execute(c.conn(), "DELETE FROM terminabsagen WHERE id = ?", id); });
}

}  // namespace velmoran::commands::terminabsagen
