#include "commands/termine/termine.hpp"

#include <string_view>

#include "commands/terminabsagen/terminabsagen.hpp"
#include "db/rows.hpp"
#include "db/termine_helpers.hpp"

namespace velmoran::commands::termine {

namespace {

constexpr std::string_view kSelect =
    "SELECT\n"
    "t.id, t.datum, t.uhrzeit, t.dauer, t.notiz,\n"
    "ta.id, ta.termin_id, ta.abgesagt_von, ta.kurzfristig, ta.grund\n"
    "FROM termine t\n"
    "LEFT JOIN terminabsagen ta ON ta.termin_id = t.id\n";

constexpr std::string_view kOrder = "ORDER BY t.datum, t.uhrzeit";

constexpr std::int32_t kDefaultDauer = 50;

constexpr std::string_view kActiveInvoice =
    "Diese Sitzung ist Teil einer aktiven Rechnung. Bitte zuerst die Rechnung stornieren.";

// Columns 0-4 the appointment, 5-9 its cancellation (all NULL when there is none).
Result<records::Termin> map_termin_row(const db::Row& row) {
  records::Termin t;
  if (auto absage_id = row.opt_int64(5); absage_id && *absage_id) {
    auto absage = terminabsagen::map_terminabsage_row(row, 5);
    if (!absage) return std::unexpected(absage.error());
    t.absage = std::move(*absage);
  }
  auto id = row.int64(0);
  if (!id) return std::unexpected(id.error());
  t.id = *id;
  auto datum = row.text(1);
  if (!datum) return std::unexpected(datum.error());
  t.datum = std::move(*datum);
  auto uhrzeit = row.text(2);
  if (!uhrzeit) return std::unexpected(uhrzeit.error());
  t.uhrzeit = std::move(*uhrzeit);
  auto dauer = db::int32(row, 3);
  if (!dauer) return std::unexpected(dauer.error());
  t.dauer = *dauer;
  auto notiz = row.opt_text(4);
  if (!notiz) return std::unexpected(notiz.error());
  t.notiz = std::move(*notiz);
  return t;
}

template <class Bind>
Result<std::vector<records::Termin>> list(db::DatabaseState& db, std::string_view tail, Bind&& bind) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::Termin>> {
    auto st = db::prepare(c.conn(), std::string(kSelect) + std::string(tail));
    if (!st) return std::unexpected(st.error());
    bind(*st);
    return db::collect<records::Termin>(*st, map_termin_row);
  });
}

// Binds the four columns of a NewTermin at 1-4.
void bind_termin(db::Statement& st, const records::NewTermin& t) {
  st.bind(1, t.datum).bind(2, t.uhrzeit).bind(3, std::int64_t{t.dauer.value_or(kDefaultDauer)}).bind(4, t.notiz);
}

// One invoice that bills a session of the appointment being deleted.
struct BilledSession {
  std::int64_t sitzung_id;
  std::int64_t rechnung_id;
  std::string status;
};

// Every invoice (not cancelled) of every session of the appointment: an
// appointment may carry several sessions, each on an invoice of its own.
Result<std::vector<BilledSession>> billed_sessions(db::Connection& conn, std::int64_t termin_id) {
  auto st = db::prepare(conn,
                        "SELECT s.id, r.id, r.status\n"
                        "FROM sitzungen s\n"
                        "INNER JOIN rechnungs_positionen rp ON rp.sitzung_id = s.id\n"
                        "INNER JOIN rechnungen r ON r.id = rp.rechnung_id\n"
                        "WHERE s.termin_id = ? AND r.status != 'storniert'");
  if (!st) return std::unexpected(st.error());
  st->bind(1, termin_id);
  return db::collect<BilledSession>(*st, [](const db::Row& row) -> Result<BilledSession> {
    auto sitzung = row.int64(0);
    if (!sitzung) return std::unexpected(sitzung.error());
    auto rechnung = row.int64(1);
    if (!rechnung) return std::unexpected(rechnung.error());
    auto status = row.text(2);
    if (!status) return std::unexpected(status.error());
    return BilledSession{*sitzung, *rechnung, std::move(*status)};
  });
}

bool is_active(const BilledSession& b) { return b.status == "versendet" || b.status == "bezahlt"; }

// Drafts lose the session's positions; sent and paid invoices are set to cancelled.
Status settle(db::Connection& conn, const BilledSession& b) {
  if (b.status == "entwurf")
    return db::execute(conn, "DELETE FROM rechnungs_positionen WHERE sitzung_id = ? AND rechnung_id = ?",
                       [&](db::Statement& st) { st.bind(1, b.sitzung_id).bind(2, b.rechnung_id); });
  if (is_active(b))
    return db::execute(conn, "UPDATE rechnungen SET status = 'storniert' WHERE id = ?",
                       [&](db::Statement& st) { st.bind(1, b.rechnung_id); });
  return {};
}

Status delete_in_transaction(db::Connection& conn, std::int64_t id, bool stornieren) {
  auto billed = billed_sessions(conn, id);
  if (!billed) return std::unexpected(billed.error());
  // Refuse before changing anything when any invoice is still active.
  if (!stornieren)
    for (const auto& b : *billed)
      if (is_active(b)) return std::unexpected(AppError::validation(std::string(kActiveInvoice)));
  for (const auto& b : *billed)
    if (auto r = settle(conn, b); !r) return r;
  return db::execute(conn, "DELETE FROM termine WHERE id = ?", [&](db::Statement& st) { st.bind(1, id); });
}

}  // namespace

Result<std::vector<records::Termin>> get_termine(db::DatabaseState& db) {
  return list(db, kOrder, [](db::Statement&) {});
}

Result<records::Termin> get_termin(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::Termin> {
    auto st = db::prepare(c.conn(), std::string(kSelect) + "WHERE t.id = ?");
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    return db::one<records::Termin>(*st, map_termin_row);
  });
}

Result<std::vector<records::Termin>> get_termine_by_date_range(db::DatabaseState& db, const std::string& start_date,
                                                               const std::string& end_date) {
  return list(db, std::string("WHERE t.datum BETWEEN ? AND ?\n") + std::string(kOrder),
              [&](db::Statement& st) { st.bind(1, start_date).bind(2, end_date); });
}

Result<std::int64_t> create_termin(db::DatabaseState& db, const records::NewTermin& termin) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto r = db::execute(c.conn(), "INSERT INTO termine (datum, uhrzeit, dauer, notiz) VALUES (?, ?, ?, ?)",
                         [&](db::Statement& st) { bind_termin(st, termin); });
    if (!r) return std::unexpected(r.error());
    return c.conn().last_insert_rowid();
  });
}

Status update_termin(db::DatabaseState& db, std::int64_t id, const records::NewTermin& termin) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    return db::execute(c.conn(), "UPDATE termine SET datum = ?, uhrzeit = ?, dauer = ?, notiz = ? WHERE id = ?",
                       [&](db::Statement& st) {
                         bind_termin(st, termin);
                         st.bind(5, id);
                       });
  });
}

Status delete_termin(db::DatabaseState& db, std::int64_t id, std::optional<bool> stornieren_rechnung) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto tx = db::Transaction::begin(c.conn());
    if (!tx) return std::unexpected(from_sql_error(tx.error()));
    if (auto r = delete_in_transaction(c.conn(), id, stornieren_rechnung.value_or(false)); !r) {
      (void)tx->rollback();
      return r;
    }
    if (auto r = tx->commit(); !r) return std::unexpected(from_sql_error(r.error()));
    return {};
  });
}

}  // namespace velmoran::commands::termine
