#include "commands/mahnungen/mahnungen.hpp"

#include <fmt/format.h>

#include "commands/shared/mahnung.hpp"
#include "commands/shared/rechnung.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "host/clock.hpp"
#include "host/logging.hpp"
#include "records/calendar.hpp"
#include "records/money.hpp"

namespace velmoran::commands::mahnungen {

namespace {

constexpr std::string_view kLogTarget = "velmoran_lib::commands::mahnungen";
constexpr std::int32_t kMaxMahnstufe = 3;

// Sets the letter's invoice total to the sum of the invoice's positions in cents.
Status with_rechnung_total(db::Connection& conn, records::Mahnung& m) {
  auto cents = shared::total_cents(conn, m.rechnung_id);
  if (!cents) return std::unexpected(cents.error());
  m.rechnungs_betrag = records::from_cents(*cents);
  return {};
}

template <class... A>
Result<std::vector<records::Mahnung>> list(db::DatabaseState& state, std::string_view tail, const A&... args) {
  return state.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::Mahnung>> {
    auto letters = db::query_all<records::Mahnung>(c.conn(), std::string(shared::kMahnungSelect) + std::string(tail),
                                                   shared::map_mahnung_row, args...);
    if (!letters) return letters;
    for (auto& m : *letters)
      if (auto s = with_rechnung_total(c.conn(), m); !s) return std::unexpected(s.error());
    return letters;
  });
}

// The stored highest level plus one; 1 without letters or when the query fails.
std::int32_t expected_level(db::Connection& conn, std::int64_t rechnung_id) {
  auto st = conn.prepare("SELECT MAX(mahnstufe) FROM mahnungen WHERE rechnung_id = ?");
  if (!st) return 1;
  st->bind(1, rechnung_id);
  const auto max = db::quiet_int32(*st);
  return max ? *max + 1 : 1;
}

}  // namespace

Result<std::vector<records::Mahnung>> get_mahnungen(db::DatabaseState& db) {
  return list(db, " ORDER BY m.mahndatum DESC");
}

Result<records::Mahnung> get_mahnung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::Mahnung> {
    auto m = db::query_one<records::Mahnung>(c.conn(), std::string(shared::kMahnungSelect) + " WHERE m.id = ?",
                                             shared::map_mahnung_row, id);
    if (!m) return m;
    if (auto s = with_rechnung_total(c.conn(), *m); !s) return std::unexpected(s.error());
    return m;
  });
}

Result<std::vector<records::Mahnung>> get_mahnungen_by_rechnung(db::DatabaseState& db, std::int64_t rechnung_id) {
  return list(db, " WHERE m.rechnung_id = ? ORDER BY m.mahnstufe ASC", rechnung_id);
}

namespace {

// The letter's own values: real days, the due date after the letter's date, a
// fee that is a finite amount of at least 0.
Status check_values(const records::NewMahnung& m) {
  if (auto r = shared::require_day("Mahndatum", m.mahndatum); !r) return r;
  if (auto r = shared::require_day("Fällig bis", m.faellig_bis); !r) return r;
  if (m.faellig_bis <= m.mahndatum)
    return std::unexpected(AppError::validation("Das Fälligkeitsdatum muss nach dem Mahndatum liegen"));
  if (!records::to_cents(m.mahngebuehr) || m.mahngebuehr < 0.0)
    return std::unexpected(AppError::validation("Die Mahngebühr muss ein Betrag von mindestens 0,00 € sein"));
  return {};
}

}  // namespace

Result<std::int64_t> create_mahnung(db::DatabaseState& db, const records::NewMahnung& mahnung) {
  if (auto r = check_values(mahnung); !r) return std::unexpected(r.error());
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    std::string stored;
    std::optional<std::int64_t> storniert_id;
    std::string rechnungsdatum;
    std::int64_t frist = 14;
    auto read = db::query_one<int>(
        conn,
        "SELECT r.status, r.storniert_rechnung_id, r.rechnungsdatum,\n"
        "COALESCE((SELECT zahlungsfrist_tage FROM praxis_stammdaten WHERE id = 1), 14)\n"
        "FROM rechnungen r WHERE r.id = ?",
        [&](const db::Row& row) -> Result<int> {
          if (auto s = db::fields({db::into(row.text(0), stored), db::into(row.opt_int64(1), storniert_id),
                                   db::into(row.text(2), rechnungsdatum), db::into(row.int64(3), frist)});
              !s)
            return std::unexpected(s.error());
          return 0;
        },
        mahnung.rechnung_id);
    if (!read) return std::unexpected(read.error());
    auto status = shared::parse_rechnung_status(stored);
    if (!status) return std::unexpected(AppError::business_rule("Ungültiger Rechnungsstatus: " + status.error()));
    // A cancellation invoice is stored as sent but owes nothing back: no letters.
    if (*status != shared::RechnungStatus::Versendet || storniert_id)
      return std::unexpected(AppError::business_rule("Mahnungen können nur für versendete Rechnungen erstellt werden"));

    const std::int32_t expected = expected_level(conn, mahnung.rechnung_id);
    if (mahnung.mahnstufe != expected)
      return std::unexpected(
          AppError::business_rule(fmt::format("Mahnstufe muss {} sein (nächste erwartete Stufe)", expected)));
    if (expected > kMaxMahnstufe) return std::unexpected(AppError::business_rule("Maximal 3 Mahnstufen sind erlaubt"));

    // A letter is dated the day it is written, and written only once what it
    // follows is overdue: the invoice for the first, the previous letter for the others.
    const std::string today = host::local_today();
    if (mahnung.mahndatum != today)
      return std::unexpected(AppError::business_rule(
          fmt::format("Das Mahndatum {} ist nicht der heutige Tag: Eine Mahnung wird mit dem Tag datiert, an dem sie "
                      "geschrieben wird ({}).",
                      records::numeric_german_date(mahnung.mahndatum), records::numeric_german_date(today))));
    if (expected == 1) {
      if (const auto due = records::add_days(rechnungsdatum, static_cast<int>(frist)); due && today <= *due)
        return std::unexpected(AppError::business_rule(
            fmt::format("Die Rechnung ist erst nach dem {} überfällig: Das Mahndatum muss danach liegen.",
                        records::numeric_german_date(*due))));
    } else {
      auto previous = db::query_one<std::string>(
          conn, "SELECT faellig_bis FROM mahnungen WHERE rechnung_id = ? AND mahnstufe = ?",
          [](const db::Row& row) { return row.text(0); }, mahnung.rechnung_id, static_cast<std::int64_t>(expected - 1));
      if (!previous) return std::unexpected(previous.error());
      if (today <= *previous) {
        const auto next = records::add_days(*previous, 1);
        return std::unexpected(AppError::business_rule(
            fmt::format("Die Mahnung der Stufe {} ist bis zum {} fällig: Die Stufe {} ist ab dem {} möglich.",
                        expected - 1, records::numeric_german_date(*previous), expected,
                        records::numeric_german_date(next.value_or(*previous)))));
      }
    }
    auto total = shared::total_cents(conn, mahnung.rechnung_id);
    if (!total) return std::unexpected(total.error());
    if (*total <= 0)
      return std::unexpected(AppError::business_rule(fmt::format(
          "Für eine Rechnung über {} wird nicht gemahnt: Es ist nichts offen.", records::german_euros(*total))));

    // The letter and its audit row commit together: a letter stored without its
    // row would be reported as a failure and then refuse the retry as the wrong level.
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = db::execute(conn,
                             "INSERT INTO mahnungen (rechnung_id, mahnstufe, mahndatum, faellig_bis, mahngebuehr, "
                             "notizen)\n"
                             "VALUES (?, ?, ?, ?, ?, ?)",
                             mahnung.rechnung_id, mahnung.mahnstufe, mahnung.mahndatum, mahnung.faellig_bis,
                             records::round_to_cents(mahnung.mahngebuehr), mahnung.notizen);
        !r)
      return std::unexpected(r.error());
    const std::int64_t id = conn.last_insert_rowid();
    if (auto r = db::audit_create_tx(conn, "mahnungen", id); !r) return std::unexpected(r.error());
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
    log::infof(kLogTarget, "Mahnung created: id={}, rechnung_id={}, stufe={}", id, mahnung.rechnung_id,
               mahnung.mahnstufe);
    return id;
  });
}

Result<std::int32_t> get_next_mahnstufe(db::DatabaseState& db, std::int64_t rechnung_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int32_t> {
    const std::int32_t next = expected_level(c.conn(), rechnung_id);
    if (next > kMaxMahnstufe)
      return std::unexpected(AppError::business_rule("Alle 3 Mahnstufen wurden bereits erstellt"));
    return next;
  });
}

}  // namespace velmoran::commands::mahnungen
