#include "commands/sitzungen/sitzungen.hpp"

#include <string_view>

#include "db/audit.hpp"
#include "db/rows.hpp"
#include "db/termine_helpers.hpp"

namespace velmoran::commands::sitzungen {

namespace {

constexpr std::string_view kSelect =
    "SELECT s.id, s.termin_id, s.therapie_id, th.patient_id, p.name,\n"
    "t.datum, t.uhrzeit, s.goa_code, s.dokumentation,\n"
    "CASE WHEN EXISTS (\n"
    "SELECT 1 FROM rechnungs_positionen rp\n"
    "INNER JOIN rechnungen r ON r.id = rp.rechnung_id\n"
    "WHERE rp.sitzung_id = s.id AND r.status != 'storniert'\n"
    ") THEN 1 ELSE 0 END as ist_abgerechnet\n"
    "FROM sitzungen s\n"
    "INNER JOIN termine t ON s.termin_id = t.id\n"
    "INNER JOIN therapien th ON s.therapie_id = th.id\n"
    "INNER JOIN patients p ON th.patient_id = p.id\n";

constexpr std::string_view kNewestFirst = "ORDER BY t.datum DESC, t.uhrzeit DESC";

constexpr std::string_view kTable = "sitzungen";

Result<records::Sitzung> map_sitzung_row(const db::Row& row) {
  records::Sitzung s;
  std::int64_t* ids[] = {&s.id, &s.termin_id, &s.therapie_id, &s.patient_id};
  for (int col = 0; col < 4; ++col) {
    auto v = row.int64(col);
    if (!v) return std::unexpected(v.error());
    *ids[col] = *v;
  }
  std::string* texts[] = {&s.patient_name, &s.datum, &s.uhrzeit, &s.goa_code};
  for (int col = 4; col < 8; ++col) {
    auto v = row.text(col);
    if (!v) return std::unexpected(v.error());
    *texts[col - 4] = std::move(*v);
  }
  auto doku = row.opt_text(8);
  if (!doku) return std::unexpected(doku.error());
  s.dokumentation = std::move(*doku);
  auto billed = db::int32(row, 9);
  if (!billed) return std::unexpected(billed.error());
  s.ist_abgerechnet = *billed == 1;
  return s;
}

template <class Bind>
Result<std::vector<records::Sitzung>> list(db::DatabaseState& db, const std::string& tail, Bind&& bind) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::Sitzung>> {
    auto st = db::prepare(c.conn(), std::string(kSelect) + tail);
    if (!st) return std::unexpected(st.error());
    bind(*st);
    return db::collect<records::Sitzung>(*st, map_sitzung_row);
  });
}

void bind_sitzung(db::Statement& st, const records::NewSitzung& s) {
  st.bind(1, s.termin_id).bind(2, s.therapie_id).bind(3, s.goa_code).bind(4, s.dokumentation);
}

db::OptText view(const std::optional<std::string>& s) { return s ? db::OptText(*s) : std::nullopt; }

// The reads before an audit write keep no statement open: an unfinished read
// would hold the database's shared lock and make the audit connection's write
// fail as busy.
struct StoredFields {
  std::optional<std::string> dokumentation;
  std::string goa_code;
};

Result<StoredFields> stored_fields(db::Connection& conn, std::int64_t id) {
  auto st = db::prepare(conn, "SELECT dokumentation, goa_code FROM sitzungen WHERE id = ?");
  if (!st) return std::unexpected(st.error());
  st->bind(1, id);
  return db::one<StoredFields>(*st, [](const db::Row& row) -> Result<StoredFields> {
    auto doku = row.opt_text(0);
    if (!doku) return std::unexpected(doku.error());
    auto code = row.text(1);
    if (!code) return std::unexpected(code.error());
    return StoredFields{std::move(*doku), std::move(*code)};
  });
}

// The appointment of session `id`; NotFound "Sitzung" with the id when there is none.
Result<std::int64_t> termin_of(db::Connection& conn, std::int64_t id) {
  auto st = db::prepare(conn, "SELECT termin_id FROM sitzungen WHERE id = ?");
  if (!st) return std::unexpected(st.error());
  st->bind(1, id);
  auto has = st->step();
  if (!has) return std::unexpected(from_sql_error(has.error()));
  if (!*has) return std::unexpected(AppError::not_found("Sitzung", id));
  return db::Row(*st).int64(0);
}

Result<std::int64_t> other_sessions(db::Connection& conn, std::int64_t termin_id, std::int64_t id) {
  auto st = db::prepare(conn, "SELECT COUNT(*) FROM sitzungen WHERE termin_id = ? AND id != ?");
  if (!st) return std::unexpected(st.error());
  st->bind(1, termin_id).bind(2, id);
  return db::one<std::int64_t>(*st, [](const db::Row& row) { return row.int64(0); });
}

}  // namespace

Result<std::vector<records::Sitzung>> get_sitzungen(db::DatabaseState& db) {
  return list(db, std::string(kNewestFirst), [](db::Statement&) {});
}

Result<records::Sitzung> get_sitzung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::Sitzung> {
    auto st = db::prepare(c.conn(), std::string(kSelect) + "WHERE s.id = ?");
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    return db::one<records::Sitzung>(*st, map_sitzung_row);
  });
}

Result<std::vector<records::Sitzung>> get_sitzungen_by_therapie(db::DatabaseState& db, std::int64_t therapie_id) {
  return list(db, "WHERE s.therapie_id = ?\n" + std::string(kNewestFirst),
              [&](db::Statement& st) { st.bind(1, therapie_id); });
}

Result<std::vector<records::Sitzung>> get_sitzungen_by_typ(db::DatabaseState& db, const std::string& typ) {
  return list(db, "WHERE s.goa_code = ?\n" + std::string(kNewestFirst), [&](db::Statement& st) { st.bind(1, typ); });
}

Result<std::int64_t> create_sitzung(db::DatabaseState& db, const records::NewSitzung& sitzung) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto r = db::execute(c.conn(),
                         "INSERT INTO sitzungen (termin_id, therapie_id, goa_code, dokumentation) VALUES (?, ?, ?, ?)",
                         [&](db::Statement& st) { bind_sitzung(st, sitzung); });
    if (!r) return std::unexpected(r.error());
    const std::int64_t id = c.conn().last_insert_rowid();
    db::drop_audit_failure(db::audit_create(c.pool(), kTable, id));
    return id;
  });
}

Status update_sitzung(db::DatabaseState& db, std::int64_t id, const records::NewSitzung& sitzung) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto old = stored_fields(c.conn(), id);
    if (!old) return std::unexpected(old.error());
    auto r = db::execute(
        c.conn(), "UPDATE sitzungen SET termin_id = ?, therapie_id = ?, goa_code = ?, dokumentation = ? WHERE id = ?",
        [&](db::Statement& up) {
          bind_sitzung(up, sitzung);
          up.bind(5, id);
        });
    if (!r) return r;
    db::drop_audit_failure(db::audit_field_update(c.pool(), kTable, id, "dokumentation", view(old->dokumentation),
                                                  view(sitzung.dokumentation)));
    db::drop_audit_failure(
        db::audit_field_update(c.pool(), kTable, id, "goa_code", old->goa_code, sitzung.goa_code));
    return {};
  });
}

Status delete_sitzung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    auto termin_id = termin_of(conn, id);
    if (!termin_id) return std::unexpected(termin_id.error());
    auto others = other_sessions(conn, *termin_id, id);
    if (!others) return std::unexpected(others.error());

    db::drop_audit_failure(db::audit_delete(c.pool(), kTable, id));
    // The appointment goes with its last session only: other sessions on it stay.
    if (*others > 0)
      return db::execute(conn, "DELETE FROM sitzungen WHERE id = ?", [&](db::Statement& del) { del.bind(1, id); });
    db::drop_audit_failure(db::audit_delete(c.pool(), "termine", *termin_id));
    return db::execute(conn, "DELETE FROM termine WHERE id = ?",
                       [&](db::Statement& del) { del.bind(1, *termin_id); });
  });
}

Result<json::Args> get_sitzung_stats(db::DatabaseState& db) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<json::Args> {
    auto st = db::prepare(c.conn(), "SELECT goa_code, COUNT(*) as count FROM sitzungen GROUP BY goa_code");
    if (!st) return std::unexpected(st.error());
    auto groups = db::collect<json::Args>(*st, [](const db::Row& row) -> Result<json::Args> {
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
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::optional<Info>> {
    auto st = db::prepare(c.conn(),
                          "SELECT r.id, r.rechnungsnummer, r.status, rp.id as position_id\n"
                          "FROM rechnungs_positionen rp\n"
                          "INNER JOIN rechnungen r ON r.id = rp.rechnung_id\n"
                          "WHERE rp.sitzung_id = ? AND r.status != 'storniert'\n"
                          "LIMIT 1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, sitzung_id);
    auto has = st->step();
    if (!has) return std::unexpected(from_sql_error(has.error()));
    if (!*has) return std::optional<Info>();
    const db::Row row(*st);
    Info info;
    auto rechnung = row.int64(0);
    if (!rechnung) return std::unexpected(rechnung.error());
    info.rechnung_id = *rechnung;
    auto nummer = row.text(1);
    if (!nummer) return std::unexpected(nummer.error());
    info.rechnungsnummer = std::move(*nummer);
    auto status = row.text(2);
    if (!status) return std::unexpected(status.error());
    info.status = std::move(*status);
    auto position = row.int64(3);
    if (!position) return std::unexpected(position.error());
    info.position_id = *position;
    return std::optional<Info>(std::move(info));
  });
}

}  // namespace velmoran::commands::sitzungen
