/*
 * Reads, creates, changes and deletes invoices and hands out the final numbers, counted per year.
 * The functions taking a DatabaseState borrow a connection and, when they write, open the
 * transaction and commit it as their last database step; the helpers taking a Connection only work
 * inside it, so data rows and their audit rows stand or fall together. An update runs from the day
 * checks through the invoice's status and stored values to the values to store, then writes and
 * audits the difference. The status decides what is allowed: a draft can be edited and deleted, an
 * issued invoice takes little more than new notes.
 */
#include "commands/rechnungen/rechnungen.hpp"

#include <limits>

#include <fmt/format.h>

#include "commands/rechnungen/rechnung_store.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "host/clock.hpp"
#include "host/logging.hpp"
#include "records/calendar.hpp"
#include "records/invoice_number.hpp"
#include "records/money.hpp"

namespace velmoran::commands::rechnungen {

// --- numbering ------------------------------------------------------------------------

Result<std::string> next_rechnungsnummer(db::Connection& conn) {
  // The year comes from the local clock at the time of the call, not from any invoice's date.
  const int year = host::local_year();
  // A missing or unreadable counter starts the year at 1; the UNIQUE number
  // column catches a counter that fell behind. Counters are 64-bit: one raised
  // above every number of a replaced store may lie beyond 32 bits.
  std::int64_t n = 1;
  if (auto st = conn.prepare("SELECT naechste_nummer FROM rechnungsnummer_counter WHERE jahr = ?")) {
    st->bind(1, year);
    // A counter at the 64-bit maximum is passed over like an unreadable one, because n + 1 below
    // would overflow.
    if (const auto v = db::quiet_int64(*st); v && *v < std::numeric_limits<std::int64_t>::max()) n = *v;
  }
  // The table holds the next number to give, not the last one given. With 7 stored for the year,
  // this call returns number 7 and leaves 8; without a row it returns number 1 and inserts 2. The
  // upsert covers both cases in one statement.
  if (auto r = db::execute(conn,
                           "INSERT INTO rechnungsnummer_counter (jahr, naechste_nummer)\n"
                           "VALUES (?, ?)\n"
                           "ON CONFLICT(jahr) DO UPDATE SET naechste_nummer = excluded.naechste_nummer",
                           year, n + 1);
      !r)
    return std::unexpected(r.error());
  return records::invoice_number(year, n);
}

// --- reads ------------------------------------------------------------------------------

Result<std::vector<records::Rechnung>> get_rechnungen(db::DatabaseState& db) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_all<records::Rechnung>(c.conn(), std::string(kRechnungSelect) + " ORDER BY r.rechnungsdatum DESC",
                                            map_rechnung_row);
  });
}

Result<records::Rechnung> get_rechnung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_one<records::Rechnung>(c.conn(), std::string(kRechnungSelect) + " WHERE r.id = ?",
                                            map_rechnung_row, id);
  });
}

Result<std::vector<records::Rechnung>> get_rechnungen_by_patient(db::DatabaseState& db, std::int64_t patient_id) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_all<records::Rechnung>(
        c.conn(), std::string(kRechnungSelect) + " WHERE r.patient_id = ? ORDER BY r.rechnungsdatum DESC",
        map_rechnung_row, patient_id);
  });
}

Result<double> calculate_rechnung_total(db::DatabaseState& db, std::int64_t rechnung_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<double> {
    // The sum is formed in whole cents and becomes a double only at the end, so adding up lines
    // gathers no binary rounding error.
    auto cents = total_cents(c.conn(), rechnung_id);
    if (!cents) return std::unexpected(cents.error());
    return records::from_cents(*cents);
  });
}

// --- writes -----------------------------------------------------------------------------

Status delete_draft_rows(db::Connection& conn, std::int64_t id) {
  // The ids are collected before anything is deleted: once the invoice row is gone, the cascade
  // has taken the positions and there is nothing left to name in the audit.
  auto lines = db::query_all<std::int64_t>(
      conn, "SELECT id FROM rechnungs_positionen WHERE rechnung_id = ? ORDER BY id",
      [](const db::Row& row) { return row.int64(0); }, id);
  if (!lines) return std::unexpected(lines.error());
  for (const std::int64_t line : *lines)
    if (auto r =
            db::log_audit_tx(conn, "DELETE", "rechnungs_positionen", line, std::nullopt, std::nullopt, std::nullopt);
        !r)
      return r;
  if (auto r = db::log_audit_tx(conn, "DELETE", "rechnungen", id, std::nullopt, std::nullopt, std::nullopt); !r)
    return r;
  return db::execute(conn, "DELETE FROM rechnungen WHERE id = ?", id);
}

Result<std::int64_t> create_rechnung(db::DatabaseState& db, const records::NewRechnung& rechnung) {
  // Checked before a connection is borrowed, so a bad date costs no transaction.
  if (auto r = require_day("Rechnungsdatum", rechnung.rechnungsdatum); !r) return std::unexpected(r.error());
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    // The row exists under "TEMP" only until its draft number is set: both in one
    // transaction, so a failed renumbering leaves no "TEMP" row that would block
    // every later creation on the UNIQUE number.
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = db::execute(conn,
                             "INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status, notizen, "
                             "diagnose_text)\n"
                             "VALUES (?, 'TEMP', ?, 'entwurf', ?, ?)",
                             rechnung.patient_id, rechnung.rechnungsdatum, rechnung.notizen, rechnung.diagnose_text);
        !r)
      return std::unexpected(r.error());
    // Has to be read right after the INSERT: a later insert into another table on this connection
    // would replace the value.
    const std::int64_t id = conn.last_insert_rowid();
    // The draft number is built from the row id and is therefore as unique as the id: id 42
    // becomes "ENTWURF-42". It takes nothing from the yearly counter, so deleted drafts leave no
    // gap in the final numbers.
    const std::string nummer = "ENTWURF-" + std::to_string(id);
    if (auto r = db::execute(conn, "UPDATE rechnungen SET rechnungsnummer = ? WHERE id = ?", nummer, id); !r)
      return std::unexpected(r.error());
    if (auto r = db::audit_create_tx(conn, "rechnungen", id); !r) return std::unexpected(r.error());
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());

    // Logged only after the commit, so the line never reports a draft that was rolled back.
    log::infof(kLogTarget, "Draft invoice created: id={}, number={}, patient_id={}", id, nummer, rechnung.patient_id);
    return id;
  });
}

namespace {

// The columns an update changes, as stored or as they will be stored.
struct Editable {
  std::string rechnungsdatum;
  std::optional<std::string> notizen, diagnose_text, zahlungsdatum;
};

Result<Editable> stored_editable(db::Connection& conn, std::int64_t id) {
  return db::query_one<Editable>(
      conn, "SELECT rechnungsdatum, notizen, diagnose_text, zahlungsdatum FROM rechnungen WHERE id = ?",
      [](const db::Row& row) -> Result<Editable> {
        Editable s;
        if (auto r =
                db::fields({db::into(row.text(0), s.rechnungsdatum), db::into(row.opt_text(1), s.notizen),
                            db::into(row.opt_text(2), s.diagnose_text), db::into(row.opt_text(3), s.zahlungsdatum)});
            !r)
          return std::unexpected(r.error());
        return s;
      },
      id);
}

// A payment date belongs to a paid invoice: it corrects the day the payment was
// recorded on, which lies between the invoice date and today. The date to store.
Result<std::optional<std::string>> payment_date(RechnungStatus status, const Editable& stored,
                                                const records::UpdateRechnung& sent) {
  // No date sent means keep the stored one, so an update cannot clear a payment date.
  if (!sent.zahlungsdatum) return stored.zahlungsdatum;
  if (status != RechnungStatus::Bezahlt)
    return std::unexpected(
        AppError::business_rule("Ein Zahlungsdatum kann nur für eine bezahlte Rechnung eingetragen werden."));
  const std::string today = host::local_today();
  // The dates are compared as text, which matches calendar order for year-first dates of fixed
  // width; update_rechnung has passed the sent one through require_day before. Both ends are
  // allowed: for an invoice of 2025-03-10 and today 2025-03-20, the 10th and the 20th pass, the
  // 9th and the 21st are refused.
  if (*sent.zahlungsdatum > today || *sent.zahlungsdatum < stored.rechnungsdatum)
    return std::unexpected(AppError::business_rule(
        fmt::format("Das Zahlungsdatum {} muss zwischen dem Rechnungsdatum {} und heute ({}) liegen.",
                    records::numeric_german_date(*sent.zahlungsdatum),
                    records::numeric_german_date(stored.rechnungsdatum), records::numeric_german_date(today))));
  return sent.zahlungsdatum;
}

// What the update stores: a draft takes date, notes and diagnosis; once sent,
// only the notes (and a paid invoice's payment date) may change.
Result<Editable> editable_after(RechnungStatus status, const Editable& stored, const records::UpdateRechnung& sent) {
  // Runs first and for every status, so a payment date sent for a draft is refused here and not
  // silently dropped.
  auto paid = payment_date(status, stored, sent);
  if (!paid) return std::unexpected(paid.error());
  // Starting from the stored values keeps each field not touched below equal to its old value,
  // which the audit then compares.
  Editable now = stored;
  // The sent notes replace the stored ones unconditionally, unlike the two dates, which keep their
  // stored value when none is sent.
  now.notizen = sent.notizen;
  now.zahlungsdatum = *paid;
  if (status == RechnungStatus::Entwurf) {
    if (sent.rechnungsdatum) now.rechnungsdatum = *sent.rechnungsdatum;
    // A draft's diagnosis is replaced like the notes: sending none clears it.
    now.diagnose_text = sent.diagnose_text;
    return now;
  }
  // Sending the field at all is refused, even with the value already stored; a caller editing an
  // issued invoice has to leave date and diagnosis out.
  if (sent.rechnungsdatum)
    return std::unexpected(
        AppError::business_rule("Rechnungsdatum kann nach dem Versenden nicht mehr geändert werden"));
  if (sent.diagnose_text)
    return std::unexpected(AppError::business_rule("Diagnose kann nach dem Versenden nicht mehr geändert werden"));
  return now;
}

Status write_editable(db::Connection& conn, std::int64_t id, RechnungStatus status, const Editable& now) {
  // Each branch leaves out the columns editable_after cannot have changed for that status: the
  // payment date of a draft, the invoice date and diagnosis of an issued invoice. A field newly
  // made editable there needs its column here too, or the audit would record a change that was not
  // stored.
  if (status == RechnungStatus::Entwurf)
    return db::execute(conn, "UPDATE rechnungen SET rechnungsdatum = ?, notizen = ?, diagnose_text = ? WHERE id = ?",
                       now.rechnungsdatum, now.notizen, now.diagnose_text, id);
  return db::execute(conn, "UPDATE rechnungen SET notizen = ?, zahlungsdatum = ? WHERE id = ?", now.notizen,
                     now.zahlungsdatum, id);
}

// One audit row per changed column.
Status audit_editable(db::Connection& conn, std::int64_t id, const Editable& old, const Editable& now) {
  // The array owns copies of the texts, so the views passed on in the loop stay valid. The invoice
  // date, which is not optional, is wrapped to share one type with the nullable columns.
  const std::pair<std::string_view, std::pair<std::optional<std::string>, std::optional<std::string>>> changes[] = {
      {"rechnungsdatum", {old.rechnungsdatum, now.rechnungsdatum}},
      {"notizen", {old.notizen, now.notizen}},
      {"diagnose_text", {old.diagnose_text, now.diagnose_text}},
      {"zahlungsdatum", {old.zahlungsdatum, now.zahlungsdatum}},
  };
  for (const auto& [field, values] : changes)
    if (auto r =
            db::audit_field_update_tx(conn, "rechnungen", id, field, db::view(values.first), db::view(values.second));
        !r)
      return r;
  return {};
}

}  // namespace

Status update_rechnung(db::DatabaseState& db, std::int64_t id, const records::UpdateRechnung& rechnung) {
  if (rechnung.rechnungsdatum)
    if (auto r = require_day("Rechnungsdatum", *rechnung.rechnungsdatum); !r) return r;
  if (rechnung.zahlungsdatum)
    if (auto r = require_day("Zahlungsdatum", *rechnung.zahlungsdatum); !r) return r;
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    // Opened before the reads, so the status the rules are applied to and the old values given to
    // the audit belong to the same transaction as the write.
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto status = get_rechnung_status(conn, id);
    if (!status) return std::unexpected(status.error());
    auto stored = stored_editable(conn, id);
    if (!stored) return std::unexpected(stored.error());
    // Applies all status rules before the first write; a refusal returns with the row untouched.
    auto now = editable_after(*status, *stored, rechnung);
    if (!now) return std::unexpected(now.error());
    if (auto r = write_editable(conn, id, *status, *now); !r) return r;
    if (auto r = audit_editable(conn, id, *stored, *now); !r) return r;
    if (auto r = db::commit(*tx); !r) return r;
    log::infof(kLogTarget, "Invoice updated: id={}", id);
    return {};
  });
}

Status delete_rechnung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    auto status = get_rechnung_status(conn, id);
    if (!status) return std::unexpected(status.error());
    // Anything past draft has to be cancelled and stays on record; the message names the current
    // status and points to that way.
    if (*status != RechnungStatus::Entwurf)
      return std::unexpected(AppError::business_rule(
          fmt::format("Nur Entwürfe können gelöscht werden. Status: {}. Verwenden Sie stattdessen 'Stornieren'.",
                      to_string(*status))));
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    // The invoice's audit rows and the delete share this transaction; a failure in any of them
    // returns before the commit.
    if (auto r = delete_draft_rows(conn, id); !r) return r;
    log::infof(kLogTarget, "Draft invoice deleted: id={}", id);
    return db::commit(*tx);
  });
}

}  // namespace velmoran::commands::rechnungen
