#include "commands/sitzungen/sitzungen.hpp"

#include <string_view>

#include <sqlite3.h>

#include "commands/shared/rechnung.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "db/remembered.hpp"
#include "records/calendar.hpp"
#include "text/fold.hpp"

namespace velmoran::commands::sitzungen {

namespace {

constexpr std::string_view kBilled =
    "EXISTS (\n"
    "SELECT 1 FROM rechnungs_positionen rp\n"
    "INNER JOIN rechnungen r ON r.id = rp.rechnung_id\n"
    "WHERE rp.sitzung_id = s.id AND r.status != 'storniert'\n"
    ")";

// A session's therapy and patient, joined to `s`.
constexpr std::string_view kTherapiePatient =
    "INNER JOIN therapien th ON s.therapie_id = th.id\n"
    "INNER JOIN patients p ON th.patient_id = p.id\n";

// A session's appointment, therapy and patient, joined to `s`.
const std::string kJoined = "INNER JOIN termine t ON s.termin_id = t.id\n" + std::string(kTherapiePatient);

std::string joins() { return "FROM sitzungen s\n" + kJoined; }

// The same rows with the appointments first: walked along their day and time
// index, newest first, a page ends after its rows instead of sorting every session.
const std::string kAlongTermine =
    "FROM termine t\nCROSS JOIN sitzungen s ON s.termin_id = t.id\n" + std::string(kTherapiePatient);

// The session record's columns, with `dokumentation` as the expression of its text.
std::string column_list(std::string_view dokumentation) {
  return "SELECT s.id, s.termin_id, s.therapie_id, th.patient_id, p.name,\nt.datum, t.uhrzeit, s.goa_code, " +
         std::string(dokumentation) + ",\nCASE WHEN " + std::string(kBilled) +
         " THEN 1 ELSE 0 END as ist_abgerechnet\n";
}

std::string columns(std::string_view dokumentation) { return column_list(dokumentation) + joins(); }

constexpr std::string_view kNewestFirst = "ORDER BY t.datum DESC, t.uhrzeit DESC";

constexpr std::string_view kTable = "sitzungen";

std::string select(std::string_view tail) { return columns("s.dokumentation") + std::string(tail); }

// What the page's trim() removes: Unicode white space and the byte-order mark.
constexpr std::string_view kWhiteSpace =
    "char(9, 10, 11, 12, 13, 32, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, "
    "8232, 8233, 8239, 8287, 12288, 65279)";

constexpr std::int64_t kMaxSeite = 500;

// The number of sessions a filter of the sessions page matches, by the filter, kept
// with the pool.
struct RememberedCounts : db::Remembered<std::string, std::int64_t> {
  RememberedCounts() : Remembered(64) {}
};

Result<records::Sitzung> map_sitzung_row(const db::Row& row) {
  records::Sitzung s;
  std::int32_t billed = 0;
  auto read = db::fields({db::into(row.int64(0), s.id), db::into(row.int64(1), s.termin_id),
                          db::into(row.int64(2), s.therapie_id), db::into(row.int64(3), s.patient_id),
                          db::into(row.text(4), s.patient_name), db::into(row.text(5), s.datum),
                          db::into(row.text(6), s.uhrzeit), db::into(row.text(7), s.goa_code),
                          db::into(row.opt_text(8), s.dokumentation), db::into(db::int32(row, 9), billed)});
  if (!read) return std::unexpected(read.error());
  s.ist_abgerechnet = billed == 1;
  return s;
}

// What an update compares with its new values.
struct Audited {
  std::optional<std::string> dokumentation;
  std::string goa_code;
};

Result<Audited> map_audited(const db::Row& row) {
  Audited a;
  auto read = db::fields({db::into(row.opt_text(0), a.dokumentation), db::into(row.text(1), a.goa_code)});
  if (!read) return std::unexpected(read.error());
  return a;
}

}  // namespace

Result<std::vector<records::Sitzung>> get_sitzungen(db::DatabaseState& db) {
  return db::locked_query_all<records::Sitzung>(db, select(kNewestFirst), map_sitzung_row);
}

Result<records::SitzungenSeite> get_sitzungen_seite(db::DatabaseState& db, const std::string& abrechnung,
                                                    const std::string& dokumentation,
                                                    const std::optional<std::string>& suche, const std::string& heute,
                                                    std::int64_t offset, std::int64_t limit) {
  // The filters are fixed pieces of the statement; only values are bound. Every
  // statement names ?1 (the day) and ?2 (the search), so that the numbers stay fixed.
  std::string where = "WHERE ?1 IS NOT NULL AND ?2 IS NOT NULL\n";
  if (abrechnung == "offen")
    where += "AND NOT " + std::string(kBilled) + " AND t.datum <= ?1\n";
  else if (abrechnung == "abgerechnet")
    where += "AND " + std::string(kBilled) + "\n";
  else if (abrechnung != "alle")
    return std::unexpected(AppError::validation("Unbekannter Abrechnungsfilter: " + abrechnung));
  const std::string documented = "trim(COALESCE(s.dokumentation, ''), " + std::string(kWhiteSpace) + ") != ''";
  if (dokumentation == "dokumentiert")
    where += "AND " + documented + "\n";
  else if (dokumentation == "ohne")
    where += "AND NOT " + documented + " AND t.datum <= ?1\n";
  else if (dokumentation != "alle")
    return std::unexpected(AppError::validation("Unbekannter Dokumentationsfilter: " + dokumentation));
  const std::string needle = suche ? text::search_fold(*suche) : std::string();
  if (!needle.empty()) where += "AND (instr(search_fold(p.name), ?2) > 0 OR instr(search_fold(s.goa_code), ?2) > 0)\n";
  if (!records::is_calendar_day(heute))
    return std::unexpected(AppError::validation(records::not_a_day_text("heute", heute)));
  if (offset < 0) return std::unexpected(AppError::validation("Der Versatz darf nicht negativ sein."));
  if (limit < 1 || limit > kMaxSeite)
    return std::unexpected(AppError::validation("Eine Seite hält 1 bis 500 Sitzungen."));

  return db.with_connection([&](db::PooledConnection& c) -> Result<records::SitzungenSeite> {
    auto& conn = c.conn();
    records::SitzungenSeite out;
    // Counted once per filter while nothing it reads is written: a page turn costs
    // what its rows cost, not what the store holds.
    const std::string filter = abrechnung + '\n' + dokumentation + '\n' + needle + '\n' + heute;
    auto gesamt = c.pool().kept<RememberedCounts>().get(c, filter, [&](db::Connection& conn) {
      return db::count(conn, "SELECT COUNT(*)\n" + joins() + where, heute, needle);
    });
    if (!gesamt) return std::unexpected(gesamt.error());
    out.gesamt = *gesamt;
    // The page's sessions are chosen by their sort keys alone (the appointments'
    // index gives the order); only their rows are read in full. The beginning of
    // the text is all a card shows; the newest first, as the whole list.
    const std::string anfang = "substr(ltrim(s.dokumentation, " + std::string(kWhiteSpace) + "), 1, " +
                               std::to_string(records::kSitzungAnfangZeichen) + ")";
    const std::string order = std::string(kNewestFirst) + ", s.id DESC";
    auto page = db::query_all<records::Sitzung>(
        conn,
        "WITH seite AS (SELECT s.id\n" + kAlongTermine + where + order + "\nLIMIT ?3 OFFSET ?4)\n" +
            column_list(anfang) + "FROM seite\nCROSS JOIN sitzungen s ON s.id = seite.id\n" + kJoined + order,
        map_sitzung_row, heute, needle, limit, offset);
    if (!page) return std::unexpected(page.error());
    out.sitzungen = std::move(*page);
    return out;
  });
}

Result<records::Sitzung> get_sitzung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_one<records::Sitzung>(c.conn(), select("WHERE s.id = ?"), map_sitzung_row, id);
  });
}

Result<std::vector<records::Sitzung>> get_sitzungen_by_therapie(db::DatabaseState& db, std::int64_t therapie_id) {
  return db::locked_query_all<records::Sitzung>(db, select("WHERE s.therapie_id = ?\n") + std::string(kNewestFirst),
                                                map_sitzung_row, therapie_id);
}

Result<std::vector<records::Sitzung>> get_sitzungen_by_typ(db::DatabaseState& db, const std::string& typ) {
  return db::locked_query_all<records::Sitzung>(db, select("WHERE s.goa_code = ?\n") + std::string(kNewestFirst),
                                                map_sitzung_row, typ);
}

Result<std::int64_t> create_sitzung(db::DatabaseState& db, const records::NewSitzung& sitzung) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto r = db::execute(c.conn(),
                         "INSERT INTO sitzungen (termin_id, therapie_id, goa_code, dokumentation) VALUES (?, ?, ?, ?)",
                         sitzung.termin_id, sitzung.therapie_id, sitzung.goa_code, sitzung.dokumentation);
    if (!r) return std::unexpected(r.error());
    const std::int64_t id = c.conn().last_insert_rowid();
    db::drop_audit_failure(db::audit_create(c.pool(), kTable, id));
    return id;
  });
}

Status update_sitzung(db::DatabaseState& db, std::int64_t id, const records::NewSitzung& sitzung) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    // A line was priced and worded from the session's day, code and patient:
    // they stay while an invoice bills it, so that the line prints what it says.
    // Its documentation stays free.
    if (auto r =
            shared::refuse_if_billed(c.conn(), "Diese Sitzung ist",
                                     "s.id = ?1 AND (s.termin_id != ?2 OR s.therapie_id != ?3 OR s.goa_code != ?4)", id,
                                     sitzung.termin_id, sitzung.therapie_id, sitzung.goa_code);
        !r)
      return r;
    auto old =
        db::query_one<Audited>(c.conn(), "SELECT dokumentation, goa_code FROM sitzungen WHERE id = ?", map_audited, id);
    if (!old) return std::unexpected(old.error());
    auto r = db::execute(c.conn(),
                         "UPDATE sitzungen SET termin_id = ?, therapie_id = ?, goa_code = ?, dokumentation = ? "
                         "WHERE id = ?",
                         sitzung.termin_id, sitzung.therapie_id, sitzung.goa_code, sitzung.dokumentation, id);
    if (!r) return r;
    db::drop_audit_failure(db::audit_field_update(c.pool(), kTable, id, "dokumentation", db::view(old->dokumentation),
                                                  db::view(sitzung.dokumentation)));
    db::drop_audit_failure(db::audit_field_update(c.pool(), kTable, id, "goa_code", old->goa_code, sitzung.goa_code));
    return {};
  });
}

Status delete_sitzung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    auto termin_id = db::maybe_one<std::int64_t>(
        conn, "SELECT termin_id FROM sitzungen WHERE id = ?", [](const db::Row& row) { return row.int64(0); }, id);
    if (!termin_id) return std::unexpected(termin_id.error());
    if (!*termin_id) return std::unexpected(AppError::not_found("Sitzung", id));
    const std::int64_t termin = **termin_id;
    // An issued invoice keeps the sessions it bills; a correction cancels it first.
    auto issued = db::count(conn,
                            "SELECT COUNT(*) FROM rechnungs_positionen rp\n"
                            "INNER JOIN rechnungen r ON r.id = rp.rechnung_id\n"
                            "WHERE rp.sitzung_id = ? AND r.status IN ('versendet', 'bezahlt')",
                            id);
    if (!issued) return std::unexpected(issued.error());
    if (*issued > 0)
      return std::unexpected(AppError::business_rule(
          "Diese Sitzung ist Teil einer ausgestellten Rechnung. Bitte zuerst die Rechnung stornieren."));
    // A draft loses the session's line, as when its appointment is deleted.
    if (auto r = shared::drop_draft_lines(conn, "s.id = ?1", id); !r) return r;
    auto others = db::count(conn, "SELECT COUNT(*) FROM sitzungen WHERE termin_id = ? AND id != ?", termin, id);
    if (!others) return std::unexpected(others.error());

    // The appointment goes with its last session only: other sessions on it stay.
    // Each audit row follows the deletion it records, in the same transaction.
    if (*others > 0) {
      if (auto r = db::execute(conn, "DELETE FROM sitzungen WHERE id = ?", id); !r) return r;
      db::drop_audit_failure(db::audit_delete(c.pool(), kTable, id));
      return {};
    }
    if (auto r = db::execute(conn, "DELETE FROM termine WHERE id = ?", termin); !r) return r;
    db::drop_audit_failure(db::audit_delete(c.pool(), kTable, id));
    db::drop_audit_failure(db::audit_delete(c.pool(), "termine", termin));
    return {};
  });
}

Result<json::Args> get_sitzung_stats(db::DatabaseState& db) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<json::Args> {
    // json::Args objects keep their keys sorted: each group reads "count" first.
    auto groups =
        db::query_all<json::Args>(c.conn(), "SELECT goa_code, COUNT(*) as count FROM sitzungen GROUP BY goa_code",
                                  [](const db::Row& row) -> Result<json::Args> {
                                    auto code = row.text(0);
                                    if (!code) return std::unexpected(code.error());
                                    auto count = row.int64(1);
                                    if (!count) return std::unexpected(count.error());
                                    return json::Args{{"goa_code", std::move(*code)}, {"count", *count}};
                                  });
    if (!groups) return std::unexpected(groups.error());
    json::Args by_type = json::Args::array();
    for (auto& g : *groups) by_type.push_back(std::move(g));
    return json::Args{{"byType", std::move(by_type)}};
  });
}

Result<std::optional<records::SitzungRechnungInfo>> get_sitzung_rechnung_info(db::DatabaseState& db,
                                                                              std::int64_t sitzung_id) {
  using Info = records::SitzungRechnungInfo;
  return db.with_connection([&](db::PooledConnection& c) {
    return db::maybe_one<Info>(
        c.conn(),
        "SELECT r.id, r.rechnungsnummer, r.status, rp.id as position_id\n"
        "FROM rechnungs_positionen rp\n"
        "INNER JOIN rechnungen r ON r.id = rp.rechnung_id\n"
        "WHERE rp.sitzung_id = ? AND r.status != 'storniert'\n"
        "LIMIT 1",
        [](const db::Row& row) -> Result<Info> {
          Info info;
          auto read = db::fields({db::into(row.int64(0), info.rechnung_id), db::into(row.text(1), info.rechnungsnummer),
                                  db::into(row.text(2), info.status), db::into(row.int64(3), info.position_id)});
          if (!read) return std::unexpected(read.error());
          return info;
        },
        sitzung_id);
  });
}

}  // namespace velmoran::commands::sitzungen
