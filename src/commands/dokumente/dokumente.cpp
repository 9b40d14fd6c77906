/*
 * Reads, creates, changes and deletes rows of the dokumente table. The reads share one SELECT and
 * one row mapper, so each returns the same record shape, and list joins them with a filter or sort
 * order. Create and update write the row first and the audit entry after it, on a connection lent
 * for the call, while delete runs through audited_delete.
 */
#include "commands/dokumente/dokumente.hpp"

#include "commands/shared/dokument.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "host/logging.hpp"

namespace velmoran::commands::dokumente {

using shared::kDokumentSelect;
using shared::map_dokument;

namespace {

constexpr std::string_view kTarget = "velmoran_lib::commands::dokumente";
constexpr std::string_view kTable = "dokumente";

// rest is appended without a separator, so kDokumentSelect has to end in white space. It is SQL
// text and takes only fixed strings; values go through args to the placeholders.
template <class... A>
Result<std::vector<records::Dokument>> list(db::DatabaseState& db, std::string_view rest, const A&... args) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_all<records::Dokument>(c.conn(), std::string(kDokumentSelect) + std::string(rest), map_dokument,
                                            args...);
  });
}

}  // namespace

Result<std::vector<records::Dokument>> get_dokumente(db::DatabaseState& db) {
  return list(db, "ORDER BY d.datum DESC");
}

Result<std::vector<records::Dokument>> get_dokumente_by_patient(db::DatabaseState& db, std::int64_t patient_id) {
  // The table alias d comes from kDokumentSelect.
  return list(db, "WHERE d.patient_id = ?\nORDER BY d.datum DESC", patient_id);
}

Result<records::Dokument> get_dokument(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::Dokument> {
    return db::query_one<records::Dokument>(c.conn(), std::string(kDokumentSelect) + "WHERE d.id = ?", map_dokument,
                                            id);
  });
}

Result<std::int64_t> create_dokument(db::DatabaseState& db, const records::NewDokument& d) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    if (auto r = db::execute(conn,
                             "INSERT INTO dokumente (patient_id, empfaenger, betreff, inhalt, datum, status)\n"
                             "VALUES (?, ?, ?, ?, ?, ?)",
                             d.patient_id, d.empfaenger, d.betreff, d.inhalt, d.datum, d.status);
        !r)
      return std::unexpected(r.error());
    // Read straight after the INSERT, because another insert on this connection would change it.
    const std::int64_t id = conn.last_insert_rowid();
    // The audit result is not passed on, so the caller gets the new id even if the audit entry
    // could not be written.
    db::drop_audit_failure(db::audit_create(c.pool(), kTable, id));
    // The subject is health data and stays out of the log; the id names the letter.
    log::infof(kTarget, "Dokument created: id={}, patient_id={}", id, d.patient_id);
    return id;
  });
}

Status update_dokument(db::DatabaseState& db, std::int64_t id, const records::NewDokument& d) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    // The old status has to be read before the UPDATE overwrites it, as the audit entry needs both
    // values. If this read fails, nothing is changed.
    auto old_status = db::query_one<std::string>(
        conn, "SELECT status FROM dokumente WHERE id = ?", [](const db::Row& r) { return r.text(0); }, id);
    if (!old_status) return std::unexpected(old_status.error());
    // Placeholders are bound by position: the six fields in column order, then the id for the
    // WHERE clause.
    if (auto r = db::execute(conn,
                             "UPDATE dokumente SET patient_id = ?, empfaenger = ?, betreff = ?,\n"
                             "inhalt = ?, datum = ?, status = ? WHERE id = ?",
                             d.patient_id, d.empfaenger, d.betreff, d.inhalt, d.datum, d.status, id);
        !r)
      return r;
    // Only the status is handed to the audit with its old and new value; changes to the other
    // fields are not described there.
    db::drop_audit_failure(db::audit_field_update(c.pool(), kTable, id, "status", *old_status, d.status));
    log::infof(kTarget, "Dokument updated: id={}", id);
    return {};
  });
}

Status delete_dokument(db::DatabaseState& db, std::int64_t id) {
  // The lambda holds just the delete and its log line, which is written only after the statement
  // succeeded.
  return db::audited_delete(db, kTable, id, [&](db::Connection& conn) -> Status {
    if (auto r = db::execute(conn, "DELETE FROM dokumente WHERE id = ?", id); !r) return r;
    log::infof(kTarget, "Dokument deleted: id={}", id);
    return {};
  });
}

}  // namespace velmoran::commands::dokumente
