#include "commands/termine/termine.hpp"

#include <set>
#include <string_view>

#include "commands/rechnungen/rechnungen.hpp"
#include "commands/shared/rechnung.hpp"
#include "commands/shared/terminabsage.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "records/calendar.hpp"

namespace velmoran::commands::termine {

namespace {

constexpr std::string_view kSelect =
    "SELECT\n"
    "t.id, t.datum, t.uhrzeit, t.dauer, t.notiz,\n"
    "ta.id, ta.termin_id, ta.abgesagt_von, ta.kurzfristig, ta.grund\n"
    "FROM termine t\n"
    "LEFT JOIN terminabsagen ta ON ta.termin_id = t.id\n";

constexpr std::string_view kOrder = "ORDER BY t.datum, t.uhrzeit";

constexpr std::int64_t kDefaultDauer = 50;

constexpr std::string_view kActiveRechnung =
    "Diese Sitzung ist Teil einer ausgestellten Rechnung. Bitte zuerst die Rechnung stornieren.";

// The appointment as stored: its time as HH:MM ("9:00" is 09:00), so that it
// orders, compares and is read as a time like every other; what is no time is
// refused.
Result<records::NewTermin> stored_termin(records::NewTermin termin) {
  auto time = records::clock_time(termin.uhrzeit);
  if (!time) return std::unexpected(AppError::validation(records::not_a_time_text("Uhrzeit", termin.uhrzeit)));
  termin.uhrzeit = std::move(*time);
  return termin;
}

std::string select(std::string_view tail) { return std::string(kSelect) + std::string(tail); }

// Columns 0-4 the appointment, 5-9 its cancellation (all NULL when there is none).
Result<records::Termin> map_termin_row(const db::Row& row) {
  records::Termin t;
  if (auto absage_id = row.opt_int64(5); absage_id && *absage_id) {
    auto absage = shared::map_terminabsage_row(row, 5);
    if (!absage) return std::unexpected(absage.error());
    t.absage = std::move(*absage);
  }
  auto read =
      db::fields({db::into(row.int64(0), t.id), db::into(row.text(1), t.datum), db::into(row.text(2), t.uhrzeit),
                  db::into(db::int32(row, 3), t.dauer), db::into(row.opt_text(4), t.notiz)});
  if (!read) return std::unexpected(read.error());
  return t;
}

// An invoice (not cancelled) that bills a session of the appointment being deleted.
struct BilledSitzung {
  std::int64_t sitzung_id = 0;
  std::int64_t rechnung_id = 0;
  std::string status;
};

// Every such invoice of every session: an appointment may carry several
// sessions, each billed on an invoice of its own.
Result<std::vector<BilledSitzung>> billed_sitzungen(db::Connection& conn, std::int64_t termin_id) {
  return db::query_all<BilledSitzung>(
      conn,
      "SELECT s.id, r.id, r.status\n"
      "FROM sitzungen s\n"
      "INNER JOIN rechnungs_positionen rp ON rp.sitzung_id = s.id\n"
      "INNER JOIN rechnungen r ON r.id = rp.rechnung_id\n"
      "WHERE s.termin_id = ? AND r.status != 'storniert'",
      [](const db::Row& row) -> Result<BilledSitzung> {
        BilledSitzung b;
        auto read = db::fields({db::into(row.int64(0), b.sitzung_id), db::into(row.int64(1), b.rechnung_id),
                                db::into(row.text(2), b.status)});
        if (!read) return std::unexpected(read.error());
        return b;
      },
      termin_id);
}

bool is_active(const BilledSitzung& b) { return b.status == "versendet" || b.status == "bezahlt"; }

// Drafts lose the session's positions (each with its audit row); a sent or paid
// invoice is cancelled the normal way, with a cancellation invoice, once.
Status settle(db::Connection& conn, const BilledSitzung& b, std::set<std::int64_t>& cancelled) {
  if (b.status == "entwurf")
    return shared::drop_draft_lines(conn, "rp.sitzung_id = ?1 AND rp.rechnung_id = ?2", b.sitzung_id, b.rechnung_id);
  if (is_active(b) && cancelled.insert(b.rechnung_id).second) {
    auto storno = rechnungen::change_rechnung_status_in(conn, b.rechnung_id, shared::RechnungStatus::Storniert);
    if (!storno) return std::unexpected(storno.error());
  }
  return {};
}

Status delete_in_transaction(db::Connection& conn, std::int64_t id, bool stornieren) {
  auto billed = billed_sitzungen(conn, id);
  if (!billed) return std::unexpected(billed.error());
  // Any issued invoice refuses the whole delete before anything is changed.
  if (!stornieren)
    for (const auto& b : *billed)
      if (is_active(b)) return std::unexpected(AppError::business_rule(std::string(kActiveRechnung)));
  std::set<std::int64_t> cancelled;
  for (const auto& b : *billed)
    if (auto r = settle(conn, b, cancelled); !r) return r;
  return db::execute(conn, "DELETE FROM termine WHERE id = ?", id);
}

}  // namespace

Result<std::vector<records::Termin>> get_termine(db::DatabaseState& db) {
  return db::locked_query_all<records::Termin>(db, select(kOrder), map_termin_row);
}

Result<records::Termin> get_termin(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_one<records::Termin>(c.conn(), select("WHERE t.id = ?"), map_termin_row, id);
  });
}

Result<std::vector<records::Termin>> get_termine_by_date_range(db::DatabaseState& db, const std::string& start_date,
                                                               const std::string& end_date) {
  return db::locked_query_all<records::Termin>(db, select("WHERE t.datum BETWEEN ? AND ?\n") + std::string(kOrder),
                                               map_termin_row, start_date, end_date);
}

Result<std::int64_t> create_termin(db::DatabaseState& db, const records::NewTermin& sent) {
  auto termin = stored_termin(sent);
  if (!termin) return std::unexpected(termin.error());
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto r = db::execute(c.conn(), "INSERT INTO termine (datum, uhrzeit, dauer, notiz) VALUES (?, ?, ?, ?)",
                         termin->datum, termin->uhrzeit, termin->dauer.value_or(kDefaultDauer), termin->notiz);
    if (!r) return std::unexpected(r.error());
    return c.conn().last_insert_rowid();
  });
}

Status update_termin(db::DatabaseState& db, std::int64_t id, const records::NewTermin& sent) {
  auto stored = stored_termin(sent);
  if (!stored) return std::unexpected(stored.error());
  const records::NewTermin& termin = *stored;
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    // A line names its session's day: the day stays while an invoice bills it.
    // An issued invoice also keeps its time, so that nothing it bills moves after
    // the moment it was issued; a draft's time is checked when it is issued.
    // Duration and note stay free.
    if (auto r = shared::refuse_if_billed(c.conn(), "Diese Sitzung ist",
                                          "s.termin_id = ?1 AND (t.datum != ?2 OR (r.status != 'entwurf' AND "
                                          "t.uhrzeit != ?3))",
                                          id, termin.datum, termin.uhrzeit);
        !r)
      return r;
    return db::execute(c.conn(), "UPDATE termine SET datum = ?, uhrzeit = ?, dauer = ?, notiz = ? WHERE id = ?",
                       termin.datum, termin.uhrzeit, termin.dauer.value_or(kDefaultDauer), termin.notiz, id);
  });
}

Status delete_termin(db::DatabaseState& db, std::int64_t id, std::optional<bool> stornieren_rechnung) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto tx = db::begin(c.conn());
    if (!tx) return std::unexpected(tx.error());
    if (auto r = delete_in_transaction(c.conn(), id, stornieren_rechnung.value_or(false)); !r) {
      (void)tx->rollback();  // its own failure is ignored; the first error is answered
      return r;
    }
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
    return {};
  });
}

}  // namespace velmoran::commands::termine
