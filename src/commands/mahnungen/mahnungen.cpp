/*
 * Reads the dunning letters of invoices and writes new ones. Each letter read gets its invoice
 * total from the invoice's positions, not from the letter. create_mahnung checks the letter's own
 * values, the invoice's state, the level, the due date and the open amount, and the first refusal
 * ends the call; only then does write_letter store anything. check_level has to come before
 * check_due, which relies on the previous letter being there. get_next_mahnstufe and check_level
 * share expected_level, so both go by the same next level.
 */
#include "commands/mahnungen/mahnungen.hpp"

#include <fmt/format.h>

#include "commands/rechnungen/snapshot.hpp"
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
// check_level and get_next_mahnstufe both compare with this, but their messages spell out the 3,
// so a new limit needs the texts changed as well.
constexpr std::int32_t kMaxMahnstufe = 3;

// Sets the letter's invoice total to the sum of the invoice's positions in cents.
Status with_rechnung_total(db::Connection& conn, records::Mahnung& m) {
  // The sum is taken in whole cents and converted once at the end, so no floating-point error
  // builds up.
  auto cents = shared::total_cents(conn, m.rechnung_id);
  if (!cents) return std::unexpected(cents.error());
  m.rechnungs_betrag = records::from_cents(*cents);
  return {};
}

// The tail is appended directly to kMahnungSelect, so it has to start with a space, and it names
// the letter's columns through the alias m. The totals are read letter by letter on the same
// connection once the rows are loaded, and one failure discards the whole list.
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
  // MAX over no rows still yields one row, holding NULL. With levels 1 and 2 stored the result is
  // 3; with 1 and 3 it would be 4, as gaps are not filled.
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
  // The same day is refused, too: a letter dated 2024-05-02 needs a due date of 2024-05-03 or
  // later.
  if (m.faellig_bis <= m.mahndatum)
    return std::unexpected(AppError::validation("Das Fälligkeitsdatum muss nach dem Mahndatum liegen"));
  // The conversion to cents is tested as well as the sign, because NaN < 0.0 is false and the sign
  // test alone would let NaN through.
  if (!records::to_cents(m.mahngebuehr) || m.mahngebuehr < 0.0)
    return std::unexpected(AppError::validation("Die Mahngebühr muss ein Betrag von mindestens 0,00 € sein"));
  return {};
}

// The dunned invoice as the rules read it, with the practice's payment term.
struct Dunned {
  std::string status;
  // Holds a value for a cancellation invoice, which check_dunnable refuses.
  std::optional<std::int64_t> storniert_id;
  std::string rechnungsdatum;
  // Payment term in days, which check_due adds to rechnungsdatum for the first letter.
  std::int64_t frist = 14;
  std::int64_t patient_id = 0;
};

// An unknown invoice is an error, not an empty value. The COALESCE covers both a missing practice
// row and a NULL term, so frist gets a number either way.
Result<Dunned> read_dunned(db::Connection& conn, std::int64_t rechnung_id) {
  return db::query_one<Dunned>(
      conn,
      "SELECT r.status, r.storniert_rechnung_id, r.rechnungsdatum,\n"
      "COALESCE((SELECT zahlungsfrist_tage FROM praxis_stammdaten WHERE id = 1), 14), r.patient_id\n"
      "FROM rechnungen r WHERE r.id = ?",
      [](const db::Row& row) -> Result<Dunned> {
        Dunned d;
        if (auto s = db::fields({db::into(row.text(0), d.status), db::into(row.opt_int64(1), d.storniert_id),
                                 db::into(row.text(2), d.rechnungsdatum), db::into(row.int64(3), d.frist),
                                 db::into(row.int64(4), d.patient_id)});
            !s)
          return std::unexpected(s.error());
        return d;
      },
      rechnung_id);
}

// Only a sent invoice is dunned; a cancellation invoice is stored as sent but
// owes nothing back.
Status check_dunnable(const Dunned& r) {
  // An unreadable status is refused with its own message instead of passing for one that is merely
  // not sent.
  auto status = shared::parse_rechnung_status(r.status);
  if (!status) return std::unexpected(AppError::business_rule("Ungültiger Rechnungsstatus: " + status.error()));
  if (*status != shared::RechnungStatus::Versendet || r.storniert_id)
    return std::unexpected(AppError::business_rule("Mahnungen können nur für versendete Rechnungen erstellt werden"));
  return {};
}

// The requested level is the next one, and there is one.
Status check_level(db::Connection& conn, const records::NewMahnung& mahnung) {
  const std::int32_t expected = expected_level(conn, mahnung.rechnung_id);
  // After three letters the expected level is 4: a request for 4 passes this test and fails at the
  // limit below, while a request for 3 already fails here.
  if (mahnung.mahnstufe != expected)
    return std::unexpected(
        AppError::business_rule(fmt::format("Mahnstufe muss {} sein (nächste erwartete Stufe)", expected)));
  if (expected > kMaxMahnstufe) return std::unexpected(AppError::business_rule("Maximal 3 Mahnstufen sind erlaubt"));
  return {};
}

// A letter is dated the day it is written, and written only once what it
// follows is overdue: the invoice for the first, the previous letter for the
// others. Its level has passed check_level.
Status check_due(db::Connection& conn, const records::NewMahnung& mahnung, const Dunned& r) {
  // Read once, so that every comparison and message below uses the same day even if midnight
  // passes during the call.
  const std::string today = host::local_today();
  if (mahnung.mahndatum != today)
    return std::unexpected(AppError::business_rule(
        fmt::format("Das Mahndatum {} ist nicht der heutige Tag: Eine Mahnung wird mit dem Tag datiert, an dem sie "
                    "geschrieben wird ({}).",
                    records::numeric_german_date(mahnung.mahndatum), records::numeric_german_date(today))));
  const std::int32_t level = mahnung.mahnstufe;
  if (level == 1) {
    // The last day of the term still counts as in time: an invoice of 2024-03-01 with 14 days is
    // due on 2024-03-15, so a letter is refused on the 15th and possible from the 16th.
    if (const auto due = records::add_days(r.rechnungsdatum, static_cast<int>(r.frist)); due && today <= *due)
      return std::unexpected(AppError::business_rule(
          fmt::format("Die Rechnung ist erst nach dem {} überfällig: Das Mahndatum muss danach liegen.",
                      records::numeric_german_date(*due))));
    return {};
  }
  // check_level has shown that level - 1 is the highest level stored, so this row is expected and
  // its absence is an error.
  auto previous = db::query_one<std::string>(
      conn, "SELECT faellig_bis FROM mahnungen WHERE rechnung_id = ? AND mahnstufe = ?",
      [](const db::Row& row) { return row.text(0); }, mahnung.rechnung_id, static_cast<std::int64_t>(level - 1));
  if (!previous) return std::unexpected(previous.error());
  // As with the invoice, the due day itself is not yet overdue: after a letter due on 2024-04-10
  // the next one is possible from 2024-04-11.
  if (today <= *previous) {
    // Serves the message only; if no following day can be computed, the due date itself is shown.
    const auto next = records::add_days(*previous, 1);
    return std::unexpected(AppError::business_rule(fmt::format(
        "Die Mahnung der Stufe {} ist bis zum {} fällig: Die Stufe {} ist ab dem {} möglich.", level - 1,
        records::numeric_german_date(*previous), level, records::numeric_german_date(next.value_or(*previous)))));
  }
  return {};
}

// An invoice that claims nothing is not dunned.
Status check_open(db::Connection& conn, std::int64_t rechnung_id) {
  auto total = shared::total_cents(conn, rechnung_id);
  if (!total) return std::unexpected(total.error());
  // Covers a total of zero as well as a negative one.
  if (*total <= 0)
    return std::unexpected(AppError::business_rule(fmt::format(
        "Für eine Rechnung über {} wird nicht gemahnt: Es ist nichts offen.", records::german_euros(*total))));
  return {};
}

// The letter, its snapshot and its audit row commit together: a letter stored
// without its row would be reported as a failure and then refuse the retry as the
// wrong level.
Result<std::int64_t> write_letter(db::Connection& conn, const records::NewMahnung& mahnung, std::int64_t patient_id) {
  auto tx = db::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  // The fee is rounded to whole cents on the way in, so 2.499 is stored as 2.5.
  if (auto r = db::execute(conn,
                           "INSERT INTO mahnungen (rechnung_id, mahnstufe, mahndatum, faellig_bis, mahngebuehr, "
                           "notizen)\n"
                           "VALUES (?, ?, ?, ?, ?, ?)",
                           mahnung.rechnung_id, mahnung.mahnstufe, mahnung.mahndatum, mahnung.faellig_bis,
                           records::round_to_cents(mahnung.mahngebuehr), mahnung.notizen);
      !r)
    return std::unexpected(r.error());
  // Read right after the insert, because any later insert on this connection, such as the audit
  // row, replaces the last row id.
  const std::int64_t id = conn.last_insert_rowid();
  if (auto r = rechnungen::snapshot_mahnung(conn, {id, mahnung.mahnstufe, mahnung.rechnung_id, patient_id}); !r)
    return std::unexpected(r.error());
  // Written on the same connection and not through the pool, so it belongs to the open
  // transaction; if it fails, the function returns before the commit.
  if (auto r = db::audit_create_tx(conn, "mahnungen", id); !r) return std::unexpected(r.error());
  if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
  return id;
}

}  // namespace

Result<std::int64_t> create_mahnung(db::DatabaseState& db, const records::NewMahnung& mahnung) {
  // Needs no database, so bad values are refused before a connection is taken.
  if (auto r = check_values(mahnung); !r) return std::unexpected(r.error());
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    // Read once for the whole call: check_dunnable and check_due judge this copy, and write_letter
    // takes the patient id from it.
    auto rechnung = read_dunned(conn, mahnung.rechnung_id);
    if (!rechnung) return std::unexpected(rechnung.error());
    if (auto r = check_dunnable(*rechnung); !r) return std::unexpected(r.error());
    if (auto r = check_level(conn, mahnung); !r) return std::unexpected(r.error());
    if (auto r = check_due(conn, mahnung, *rechnung); !r) return std::unexpected(r.error());
    if (auto r = check_open(conn, mahnung.rechnung_id); !r) return std::unexpected(r.error());
    auto id = write_letter(conn, mahnung, rechnung->patient_id);
    if (!id) return id;
    // Logged only after the commit, so the log names no letter that was not stored.
    log::infof(kLogTarget, "Mahnung created: id={}, rechnung_id={}, stufe={}", *id, mahnung.rechnung_id,
               mahnung.mahnstufe);
    return id;
  });
}

Result<std::int32_t> get_next_mahnstufe(db::DatabaseState& db, std::int64_t rechnung_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int32_t> {
    // After the third letter this is 4, which becomes an error instead of a level that
    // create_mahnung would refuse.
    const std::int32_t next = expected_level(c.conn(), rechnung_id);
    if (next > kMaxMahnstufe)
      return std::unexpected(AppError::business_rule("Alle 3 Mahnstufen wurden bereits erstellt"));
    return next;
  });
}

}  // namespace velmoran::commands::mahnungen
