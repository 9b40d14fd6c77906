#include "commands/mahnungen/mahnungen.hpp"

#include <fmt/format.h>

#include "commands/rechnungen/rechnung_status.hpp"
#include "db/audit.hpp"
#include "db/billing_helpers.hpp"
#include "host/logging.hpp"

namespace velmoran::commands::mahnungen {

namespace {

constexpr std::string_view kLogTarget = "velmoran_lib::commands::mahnungen";
constexpr std::int32_t kMaxMahnstufe = 3;

constexpr std::string_view kMahnungSelect =
    "SELECT m.id, m.rechnung_id, m.mahnstufe, m.mahndatum, m.faellig_bis,\n"
    "       m.mahngebuehr, m.notizen,\n"
    "       r.rechnungsnummer, p.name,\n"
    "       COALESCE((SELECT SUM(betrag) FROM rechnungs_positionen WHERE rechnung_id = r.id), 0.0)\n"
    "FROM mahnungen m\n"
    "INNER JOIN rechnungen r ON m.rechnung_id = r.id\n"
    "INNER JOIN patients p ON r.patient_id = p.id";

Result<records::Mahnung> map_mahnung_row(const db::Row& row) {
  records::Mahnung m;
  return db::RowReader(row)
      .int64(0, m.id)
      .int64(1, m.rechnung_id)
      .int32(2, m.mahnstufe)
      .text(3, m.mahndatum)
      .text(4, m.faellig_bis)
      .real(5, m.mahngebuehr)
      .opt_text(6, m.notizen)
      .text(7, m.rechnungsnummer)
      .text(8, m.patient_name)
      .real(9, m.rechnungs_betrag)
      .finish(std::move(m));
}

template <class Bind>
Result<std::vector<records::Mahnung>> list(db::DatabaseState& state, std::string_view tail, Bind&& bind) {
  return state.with_connection([&](db::PooledConnection& c) -> Result<std::vector<records::Mahnung>> {
    auto st = db::prepare(c.conn(), std::string(kMahnungSelect) + std::string(tail));
    if (!st) return std::unexpected(st.error());
    bind(*st);
    return db::collect<records::Mahnung>(*st, map_mahnung_row);
  });
}

// The stored highest level plus one; 1 without letters or when the query fails.
std::int32_t expected_level(db::Connection& conn, std::int64_t rechnung_id) {
  auto st = conn.prepare("SELECT MAX(mahnstufe) FROM mahnungen WHERE rechnung_id = ?");
  if (!st) return 1;
  st->bind(1, rechnung_id);
  if (auto has = st->step(); !has || !*has) return 1;
  const auto max = db::quiet_int32(*st, 0);
  return max ? *max + 1 : 1;
}

}  // namespace

Result<std::vector<records::Mahnung>> get_mahnungen(db::DatabaseState& db) {
  return list(db, " ORDER BY m.mahndatum DESC", [](db::Statement&) {});
}

Result<records::Mahnung> get_mahnung(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::Mahnung> {
    auto st = db::prepare(c.conn(), std::string(kMahnungSelect) + " WHERE m.id = ?");
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    return db::one<records::Mahnung>(*st, map_mahnung_row);
  });
}

Result<std::vector<records::Mahnung>> get_mahnungen_by_rechnung(db::DatabaseState& db, std::int64_t rechnung_id) {
  return list(db, " WHERE m.rechnung_id = ? ORDER BY m.mahnstufe ASC",
              [&](db::Statement& st) { st.bind(1, rechnung_id); });
}

Result<std::int64_t> create_mahnung(db::DatabaseState& db, const records::NewMahnung& mahnung) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    std::string stored;
    std::optional<std::int64_t> storniert_id;
    {
      auto st = db::prepare(conn, "SELECT status, storniert_rechnung_id FROM rechnungen WHERE id = ?");
      if (!st) return std::unexpected(st.error());
      st->bind(1, mahnung.rechnung_id);
      auto read = db::one<int>(*st, [&](const db::Row& row) {
        return db::RowReader(row).text(0, stored).opt_int64(1, storniert_id).finish(0);
      });
      if (!read) return std::unexpected(read.error());
    }
    auto status = rechnungen::parse_rechnung_status(stored);
    if (!status) return std::unexpected(AppError::business_rule("Ungültiger Rechnungsstatus: " + status.error()));
    // A cancellation invoice is stored as sent but owes nothing back: no letters.
    if (*status != rechnungen::RechnungStatus::Versendet || storniert_id)
      return std::unexpected(
          AppError::business_rule("Mahnungen können nur für versendete Rechnungen erstellt werden"));

    const std::int32_t expected = expected_level(conn, mahnung.rechnung_id);
    if (mahnung.mahnstufe != expected)
      return std::unexpected(
          AppError::business_rule(fmt::format("Mahnstufe muss {} sein (nächste erwartete Stufe)", expected)));
    if (expected > kMaxMahnstufe) return std::unexpected(AppError::business_rule("Maximal 3 Mahnstufen sind erlaubt"));

    // The letter and its audit row commit together: a letter stored without its
    // row would be reported as a failure and then refuse the retry as the wrong level.
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto ins = db::prepare(conn,
                           "INSERT INTO mahnungen (rechnung_id, mahnstufe, mahndatum, faellig_bis, mahngebuehr, notizen)\n"
                           "VALUES (?, ?, ?, ?, ?, ?)");
    if (!ins) return std::unexpected(ins.error());
    ins->bind(1, mahnung.rechnung_id).bind(2, mahnung.mahnstufe).bind(3, mahnung.mahndatum);
    ins->bind(4, mahnung.faellig_bis).bind(5, mahnung.mahngebuehr).bind(6, mahnung.notizen);
    if (auto r = db::run(*ins); !r) return std::unexpected(r.error());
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
    if (next > kMaxMahnstufe) return std::unexpected(AppError::business_rule("Alle 3 Mahnstufen wurden bereits erstellt"));
    return next;
  });
}

}  // namespace velmoran::commands::mahnungen
