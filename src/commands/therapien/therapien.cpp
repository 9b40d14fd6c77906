/*
 * Reads and changes therapies and keeps their invoices, sessions and appointments consistent while
 * doing so. Reads share one select and one row mapper. Creating and updating write first and then
 * record the audit entry, whose failure does not undo or fail the command. An update or delete
 * first checks for invoices that bill the therapy's sessions. The deletion summary and the delete
 * itself share one condition for the appointments concerned, so the two agree.
 */
#include "commands/therapien/therapien.hpp"

#include <array>

#include <fmt/format.h>

#include "commands/shared/rechnung.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"

namespace velmoran::commands::therapien {

namespace {

// The table name under which audit entries are filed; audited_delete receives it too.
constexpr std::string_view kTable = "therapien";

// The appointments a therapy's deletion removes: those of its sessions that carry
// no session of another therapy (a group appointment stays for the others).
constexpr const char* kOwnTermine =
    "FROM termine WHERE id IN (\n"
    "SELECT s.termin_id FROM sitzungen s WHERE s.therapie_id = ?\n"
    ") AND NOT EXISTS (\n"
    "SELECT 1 FROM sitzungen o WHERE o.termin_id = termine.id AND o.therapie_id != ?\n"
    ")";

}  // namespace

// Reads by position: columns 0 to 9 must stay in the order of kTherapieSelect, so a column added
// there needs a matching change here. A column that cannot be read fails the whole row.
Result<records::Therapie> map_therapie(const db::Row& row) {
  records::Therapie t;
  auto read = db::fields(
      {db::into(row.int64(0), t.id), db::into(row.int64(1), t.patient_id), db::into(row.text(2), t.patient_name),
       db::into(row.text(3), t.start_datum), db::into(row.opt_text(4), t.end_datum), db::into(row.text(5), t.status),
       db::into(db::opt_int32(row, 6), t.geplante_sitzungen), db::into(row.opt_text(7), t.diagnose_icd10),
       db::into(row.opt_text(8), t.notizen), db::into(db::int32(row, 9), t.verwendete_sitzungen)});
  if (!read) return std::unexpected(read.error());
  return t;
}

namespace {

// Appends `rest` to the shared select, which ends in a newline, and binds `args` to the
// placeholders in `rest` in order.
template <class... A>
Result<std::vector<records::Therapie>> list(db::DatabaseState& db, std::string_view rest, const A&... args) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_all<records::Therapie>(c.conn(), std::string(kTherapieSelect) + std::string(rest), map_therapie,
                                            args...);
  });
}

}  // namespace

Result<std::vector<records::Therapie>> get_therapien(db::DatabaseState& db) {
  return list(db, "ORDER BY t.start_datum DESC");
}

Result<std::vector<records::Therapie>> get_therapien_by_patient(db::DatabaseState& db, std::int64_t patient_id) {
  return list(db, "WHERE t.patient_id = ?\nORDER BY t.start_datum DESC", patient_id);
}

Result<records::Therapie> get_therapie(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::Therapie> {
    return db::query_one<records::Therapie>(c.conn(), std::string(kTherapieSelect) + "WHERE t.id = ?", map_therapie,
                                            id);
  });
}

Result<std::int64_t> create_therapie(db::DatabaseState& db, const records::NewTherapie& t) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    if (auto r = db::execute(conn,
                             "INSERT INTO therapien (patient_id, start_datum, end_datum, status, geplante_sitzungen, "
                             "diagnose_icd10, notizen)\nVALUES (?, ?, ?, ?, ?, ?, ?)",
                             t.patient_id, t.start_datum, t.end_datum, t.status, t.geplante_sitzungen, t.diagnose_icd10,
                             t.notizen);
        !r)
      return std::unexpected(r.error());
    const std::int64_t id = conn.last_insert_rowid();
    // The therapy is already stored at this point, so a failed audit entry is dropped and the
    // caller still gets the new id.
    db::drop_audit_failure(db::audit_create(c.pool(), kTable, id));
    return id;
  });
}

Status update_therapie(db::DatabaseState& db, std::int64_t id, const records::NewTherapie& t) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    using Stored = std::array<std::optional<std::string>, 4>;
    // The old values must be read before the UPDATE overwrites them, as the audit entries below
    // need both old and new. If this look-up fails, nothing has been changed yet.
    auto stored = db::query_one<Stored>(
        conn, "SELECT status, diagnose_icd10, start_datum, end_datum FROM therapien WHERE id = ?",
        [](const db::Row& row) -> Result<Stored> {
          Stored out;
          // Column number and array index are the same, so the SELECT order fixes which value sits
          // where: index 1 is diagnose_icd10.
          for (int col = 0; col < 4; ++col) {
            auto v = row.opt_text(col);
            if (!v) return std::unexpected(v.error());
            out[static_cast<std::size_t>(col)] = std::move(*v);
          }
          return out;
        },
        id);
    if (!stored) return std::unexpected(stored.error());
    // A billed session stays its patient's: the therapy keeps its patient while
    // an invoice bills one of its sessions. Everything else stays free.
    if (auto r = shared::refuse_if_billed(conn, "Sitzungen dieser Therapie sind",
                                          "s.therapie_id = ?1 AND th.patient_id != ?2", id, t.patient_id);
        !r)
      return r;

    if (auto r = db::execute(conn,
                             "UPDATE therapien SET patient_id = ?, start_datum = ?, end_datum = ?, status = ?,\n"
                             "geplante_sitzungen = ?, diagnose_icd10 = ?, notizen = ? WHERE id = ?",
                             t.patient_id, t.start_datum, t.end_datum, t.status, t.geplante_sitzungen, t.diagnose_icd10,
                             t.notizen, id);
        !r)
      return r;

    // Must keep the order of the SELECT above, because the loop pairs entry i with stored value i.
    // Swapping two entries here would file one field's old value against another field's new one.
    // Patient, planned sessions and notes get no field entry.
    const std::pair<std::string_view, db::OptText> sent[4] = {{"status", t.status},
                                                              {"diagnose_icd10", db::view(t.diagnose_icd10)},
                                                              {"start_datum", t.start_datum},
                                                              {"end_datum", db::view(t.end_datum)}};
    // Runs after the UPDATE has succeeded, so a refused or failed change leaves no field entries.
    for (std::size_t i = 0; i < 4; ++i)
      db::drop_audit_failure(
          db::audit_field_update(c.pool(), kTable, id, sent[i].first, db::view((*stored)[i]), sent[i].second));
    return {};
  });
}

// Refuses first, then removes draft lines, appointments and finally the therapy. The first two
// removals find their rows through the therapy's sessions, so they have to run while those
// sessions still exist. The first failing step ends the callback with its error.
Status delete_therapie(db::DatabaseState& db, std::int64_t id) {
  return db::audited_delete(db, kTable, id, [&](db::Connection& conn) -> Status {
    // An issued invoice keeps the sessions it bills; a correction cancels it first.
    auto issued = db::count(conn,
                            "SELECT COUNT(*) FROM sitzungen s\n"
                            "INNER JOIN rechnungs_positionen rp ON rp.sitzung_id = s.id\n"
                            "INNER JOIN rechnungen r ON r.id = rp.rechnung_id\n"
                            "WHERE s.therapie_id = ? AND r.status IN ('versendet', 'bezahlt')",
                            id);
    if (!issued) return std::unexpected(issued.error());
    // The count is of invoice lines joined to sessions, and it only picks the wording: 1 gives the
    // singular text, 3 gives "3 Sitzungen sind Teil ausgestellter Rechnungen".
    if (*issued > 0)
      return std::unexpected(AppError::business_rule(
          *issued == 1 ? std::string("Die Therapie kann nicht gelöscht werden: 1 Sitzung ist Teil einer ausgestellten "
                                     "Rechnung. Bitte zuerst die Rechnung stornieren.")
                       : fmt::format("Die Therapie kann nicht gelöscht werden: {} Sitzungen sind Teil ausgestellter "
                                     "Rechnungen. Bitte zuerst die Rechnungen stornieren.",
                                     *issued)));
    // Drafts lose the lines of its sessions, as when their appointments are deleted.
    if (auto r = shared::drop_draft_lines(conn, "s.therapie_id = ?1", id); !r) return r;
    // `id` is bound twice: once to find the therapy's own sessions, once to spare appointments
    // that also hold a session of another therapy.
    if (auto r = db::execute(conn, std::string("DELETE ") + kOwnTermine, id, id); !r) return r;
    return db::execute(conn, "DELETE FROM therapien WHERE id = ?", id);
  });
}

// Changes nothing. With five sessions on five appointments, one of them shared with another
// therapy, it reports 5 sessions and 4 appointments.
Result<records::TherapieDeletionSummary> get_therapie_deletion_summary(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::TherapieDeletionSummary> {
    auto sitzungen = db::count(c.conn(), "SELECT COUNT(*) FROM sitzungen WHERE therapie_id = ?", id);
    if (!sitzungen) return std::unexpected(sitzungen.error());
    // Uses the same condition as the DELETE in delete_therapie, so the number announced matches
    // what would be removed.
    auto termine = db::count(c.conn(), std::string("SELECT COUNT(*) ") + kOwnTermine, id, id);
    if (!termine) return std::unexpected(termine.error());
    return records::TherapieDeletionSummary{*sitzungen, *termine};
  });
}

}  // namespace velmoran::commands::therapien
