/*
 * Stores and reads the consents of a patient, at most one row per patient and kind. Every command
 * runs its SQL on a connection borrowed through with_connection. Giving a consent again reuses its
 * row and clears the withdrawal, withdrawing sets only the date, and deleting removes the row. The
 * three writing commands look up the row's id for the audit entry, which goes through the pool
 * rather than the borrowed connection and whose failure does not fail the command.
 */
#include "commands/einwilligungen/einwilligungen.hpp"

#include "db/audit.hpp"
#include "db/query.hpp"
#include "host/logging.hpp"

namespace velmoran::commands::einwilligungen {

namespace {

constexpr std::string_view kTarget = "velmoran_lib::commands::einwilligungen";
constexpr std::string_view kTable = "einwilligungen";

// The column order is fixed by map_einwilligung, which reads by index; callers append their WHERE
// clause after the closing line break.
constexpr const char* kSelect =
    "SELECT id, patient_id, typ, erteilt_am, widerrufen_am, notizen\n"
    "FROM einwilligungen\n";
constexpr const char* kIdOf = "SELECT id FROM einwilligungen WHERE patient_id = ? AND typ = ?";

Result<records::Einwilligung> map_einwilligung(const db::Row& row) {
  records::Einwilligung e;
  // Only the withdrawal date and the notes may be NULL; upsert_einwilligung sets the date to NULL
  // when a consent is given anew.
  auto read = db::fields({db::into(row.int64(0), e.id), db::into(row.int64(1), e.patient_id),
                          db::into(row.text(2), e.typ), db::into(row.text(3), e.erteilt_am),
                          db::into(row.opt_text(4), e.widerrufen_am), db::into(row.opt_text(5), e.notizen)});
  if (!read) return std::unexpected(read.error());
  return e;
}

// The patient's consent of one kind, withdrawn or not; none is no error.
Result<std::optional<records::Einwilligung>> get_einwilligung(db::Connection& conn, std::int64_t patient_id,
                                                              const std::string& typ) {
  return db::maybe_one<records::Einwilligung>(conn, std::string(kSelect) + "WHERE patient_id = ? AND typ = ?",
                                              map_einwilligung, patient_id, typ);
}

// The id of the patient's row of that kind; none is no error.
Result<std::optional<std::int64_t>> id_of(db::Connection& conn, std::int64_t patient_id, const std::string& typ) {
  return db::maybe_one<std::int64_t>(
      conn, kIdOf, [](const db::Row& r) { return r.int64(0); }, patient_id, typ);
}

// The id of a row that the caller has just written (a vanished row is NotFound "Record" 0).
Result<std::int64_t> existing_id(db::Connection& conn, std::int64_t patient_id, const std::string& typ) {
  return db::query_one<std::int64_t>(
      conn, kIdOf, [](const db::Row& r) { return r.int64(0); }, patient_id, typ);
}

}  // namespace

Result<std::vector<records::Einwilligung>> get_einwilligungen_by_patient(db::DatabaseState& db,
                                                                         std::int64_t patient_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::Einwilligung>> {
    return db::query_all<records::Einwilligung>(c.conn(), std::string(kSelect) + "WHERE patient_id = ?\nORDER BY typ",
                                                map_einwilligung, patient_id);
  });
}

Result<records::EinwilligungsStatus> get_einwilligungs_status(db::DatabaseState& db, std::int64_t patient_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::EinwilligungsStatus> {
    records::EinwilligungsStatus s;
    // Pairs each stored kind with the field it fills, so a new kind needs an entry here as well as
    // a field in EinwilligungsStatus. A kind without a row leaves its field empty, and a kind not
    // listed here does not show up in the status.
    const std::pair<const char*, std::optional<records::Einwilligung>*> kinds[] = {
        {"dsgvo_basis", &s.dsgvo_basis},       {"schweigepflicht", &s.schweigepflicht},
        {"kontakt_email", &s.kontakt_email},   {"kontakt_telefon", &s.kontakt_telefon},
        {"videotelefonie", &s.videotelefonie},
    };
    for (const auto& [typ, out] : kinds) {
      // One failed lookup ends the whole call, so an error cannot pass for a missing consent.
      auto e = get_einwilligung(c.conn(), patient_id, typ);
      if (!e) return std::unexpected(e.error());
      *out = std::move(*e);
    }
    return s;
  });
}

Result<std::int64_t> upsert_einwilligung(db::DatabaseState& db, const records::NewEinwilligung& e) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    // ON CONFLICT needs a unique index over patient_id and typ. When a patient gives
    // "kontakt_email" a second time, the row keeps its id, takes the new date and notes, and loses
    // its withdrawal date.
    if (auto r = db::execute(conn,
                             "INSERT INTO einwilligungen (patient_id, typ, erteilt_am, notizen)\n"
                             "VALUES (?1, ?2, ?3, ?4)\n"
                             "ON CONFLICT(patient_id, typ) DO UPDATE SET\n"
                             "erteilt_am = excluded.erteilt_am,\n"
                             "widerrufen_am = NULL,\n"
                             "notizen = excluded.notizen",
                             e.patient_id, e.typ, e.erteilt_am, e.notizen);
        !r)
      return std::unexpected(r.error());
    // A renewal inserts nothing, so the last inserted row id would not name the row.
    auto id = existing_id(conn, e.patient_id, e.typ);
    if (!id) return id;
    // A renewal is audited as a creation, too.
    db::drop_audit_failure(db::audit_create(c.pool(), kTable, *id));
    log::infof(kTarget, "Einwilligung upserted: patient_id={}, typ={}", e.patient_id, e.typ);
    return *id;
  });
}

Status widerrufe_einwilligung(db::DatabaseState& db, std::int64_t patient_id, const std::string& typ,
                              const std::string& widerrufen_am) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    // Grant date and notes stay as they are, and a second withdrawal replaces the date of the
    // first.
    if (auto r = db::execute(conn, "UPDATE einwilligungen\nSET widerrufen_am = ?\nWHERE patient_id = ? AND typ = ?",
                             widerrufen_am, patient_id, typ);
        !r)
      return r;
    // No row matched, so the patient has no consent of this kind. The error carries 0 because
    // there is no id to name.
    if (conn.changes() == 0) return std::unexpected(AppError::not_found("Einwilligung", 0));
    auto id = existing_id(conn, patient_id, typ);
    if (!id) return std::unexpected(id.error());
    db::drop_audit_failure(
        db::log_audit(c.pool(), "UPDATE", kTable, *id, "widerrufen_am", std::nullopt, widerrufen_am));
    log::infof(kTarget, "Einwilligung widerrufen: patient_id={}, typ={}", patient_id, typ);
    return {};
  });
}

Status delete_einwilligung(db::DatabaseState& db, std::int64_t patient_id, const std::string& typ) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    // The id has to be read before the row is gone. Using id_of instead of existing_id makes a
    // consent that does not exist no error: the DELETE then matches nothing, no audit entry is
    // written and the command succeeds.
    auto id = id_of(conn, patient_id, typ);
    if (!id) return std::unexpected(id.error());
    if (auto r = db::execute(conn, "DELETE FROM einwilligungen WHERE patient_id = ? AND typ = ?", patient_id, typ); !r)
      return r;
    // After the deletion, in the same transaction: a failed deletion leaves no row.
    if (*id) db::drop_audit_failure(db::audit_delete(c.pool(), kTable, **id));
    log::infof(kTarget, "Einwilligung deleted: patient_id={}, typ={}", patient_id, typ);
    return {};
  });
}

}  // namespace velmoran::commands::einwilligungen
