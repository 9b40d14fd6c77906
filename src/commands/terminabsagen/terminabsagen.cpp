#include "commands/terminabsagen/terminabsagen.hpp"

#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>
#include <tuple>

#include "db/termine_helpers.hpp"

namespace velmoran::commands::terminabsagen {

namespace {

constexpr std::string_view kSelect =
    "SELECT id, termin_id, abgesagt_von, kurzfristig, grund\n"
    "FROM terminabsagen\n";

// A calendar date and time without a time zone, compared field by field.
struct LocalDateTime {
  long long year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long long nanos = 0;
  auto key() const { return std::tie(year, month, day, hour, minute, second, nanos); }
};

bool is_leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(long long y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads between `min_digits` and `max_digits` decimal digits at `pos`.
bool number(std::string_view s, std::size_t& pos, std::size_t min_digits, std::size_t max_digits, long long& out) {
  std::size_t n = 0;
  out = 0;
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
  if (!number(s, pos, 1, 9, y) || !literal(s, pos, '-') || !number(s, pos, 1, 2, mo) || !literal(s, pos, '-') ||
      !number(s, pos, 1, 2, d) || !literal(s, pos, 'T') || !number(s, pos, 1, 2, h) || !literal(s, pos, ':') ||
      !number(s, pos, 1, 2, mi) || pos != s.size())
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, static_cast<int>(mo)) || h > 23 || mi > 59)
    return std::nullopt;
  return LocalDateTime{y, static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h), static_cast<int>(mi), 0, 0};
}

LocalDateTime local_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const auto since_second = now - std::chrono::system_clock::from_time_t(secs);
  long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_second).count();
  if (nanos < 0) nanos = 0;  // to_time_t may round up on some libraries
  return LocalDateTime{tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, nanos};
}

}  // namespace

Result<records::Terminabsage> map_terminabsage_row(const db::Row& row, int first) {
  records::Terminabsage a;
  auto id = row.int64(first);
  if (!id) return std::unexpected(id.error());
  a.id = *id;
  auto termin_id = row.int64(first + 1);
  if (!termin_id) return std::unexpected(termin_id.error());
  a.termin_id = *termin_id;
  auto von = row.text(first + 2);
  if (!von) return std::unexpected(von.error());
  a.abgesagt_von = std::move(*von);
  auto kurzfristig = row.boolean(first + 3);
  if (!kurzfristig) return std::unexpected(kurzfristig.error());
  a.kurzfristig = *kurzfristig;
  auto grund = row.opt_text(first + 4);
  if (!grund) return std::unexpected(grund.error());
  a.grund = std::move(*grund);
  return a;
}

Result<std::vector<records::Terminabsage>> get_terminabsagen(db::DatabaseState& db) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::Terminabsage>> {
    auto st = db::prepare(c.conn(), std::string(kSelect) + "ORDER BY id DESC");
    if (!st) return std::unexpected(st.error());
    return db::collect<records::Terminabsage>(*st, [](const db::Row& row) { return map_terminabsage_row(row); });
  });
}

Result<std::optional<records::Terminabsage>> get_terminabsage_by_termin(db::DatabaseState& db,
                                                                        std::int64_t termin_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::optional<records::Terminabsage>> {
    auto st = db::prepare(c.conn(), std::string(kSelect) + "WHERE termin_id = ?");
    if (!st) return std::unexpected(st.error());
    st->bind(1, termin_id);
    auto has = st->step();
    if (!has) return std::unexpected(from_sql_error(has.error()));
    if (!*has) return std::optional<records::Terminabsage>();
    auto a = map_terminabsage_row(db::Row(*st));
    if (!a) return std::unexpected(a.error());
    return std::optional<records::Terminabsage>(std::move(*a));
  });
}

Result<std::int64_t> create_terminabsage(db::DatabaseState& db, const records::NewTerminabsage& absage) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    auto termin = db::prepare(conn, "SELECT datum, uhrzeit FROM termine WHERE id = ?");
    if (!termin) return std::unexpected(termin.error());
    termin->bind(1, absage.termin_id);
    auto has = termin->step();
    if (!has) return std::unexpected(from_sql_error(has.error()));
    if (!*has) return std::unexpected(AppError::not_found("Termin", absage.termin_id));
    const db::Row row(*termin);
    auto datum = row.text(0);
    if (!datum) return std::unexpected(datum.error());
    auto uhrzeit = row.text(1);
    if (!uhrzeit) return std::unexpected(uhrzeit.error());

    const LocalDateTime now = local_now();
    const auto start = parse_start(*datum + "T" + *uhrzeit);
    if (!start) return std::unexpected(AppError::validation("Ungültiges Datum/Uhrzeit"));
    if (start->key() < now.key())
      return std::unexpected(AppError::business_rule("Vergangene Termine können nicht abgesagt werden"));

    // A failing look-up counts as not cancelled: the UNIQUE constraint still
    // refuses a second row.
    if (auto exists = conn.prepare("SELECT 1 FROM terminabsagen WHERE termin_id = ?")) {
      exists->bind(1, absage.termin_id);
      if (auto found = exists->step(); found && *found)
        return std::unexpected(AppError::business_rule("Dieser Termin wurde bereits abgesagt"));
    }

    auto inserted = db::execute(
        conn, "INSERT INTO terminabsagen (termin_id, abgesagt_von, kurzfristig, grund) VALUES (?, ?, ?, ?)",
        [&](db::Statement& st) {
          st.bind(1, absage.termin_id)
              .bind(2, absage.abgesagt_von)
              .bind(3, std::int64_t{absage.kurzfristig ? 1 : 0})
              .bind(4, absage.grund);
        });
    if (!inserted) return std::unexpected(inserted.error());
    return conn.last_insert_rowid();
  });
}

Status delete_terminabsage(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    return db::execute(c.conn(), "DELETE FROM terminabsagen WHERE id = ?", [&](db::Statement& st) { st.bind(1, id); });
  });
}

}  // namespace velmoran::commands::terminabsagen
