#include "db/migrations.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "host/logging.hpp"
#include "text/utf8.hpp"

namespace velmoran::db {

namespace {

constexpr std::string_view kMigrationsLog = "velmoran_lib::db";

DbError runner_error(std::string text) { return DbError{DbError::Kind::Other, 0, std::move(text)}; }

// Prefixes the failing migration's folder name, keeping SQLite's code and message.
DbError in_migration(const Migration& m, DbError e) {
  e.message = m.name + ": " + e.message;
  return e;
}

DbResult<std::int64_t> read_int_pragma(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto row = stmt->expect_row(); !row) return std::unexpected(std::move(row.error()));
  return stmt->int64(0);
}

std::int64_t latest_number(const MigrationList& list) { return list.empty() ? 0 : list.back().number; }

// Indexes kept beside the numbered migrations: they change no table and not the
// schema version, so the file stays as readable to every program that opens a
// database of the latest version, and every opening adds the ones a file lacks.
struct ExtraIndex {
  std::string_view name, table, create;
  // A column a later script adds, without which the index waits.
  const char* column = nullptr;
};
constexpr ExtraIndex kExtraIndexes[] = {
    // The audit entries of one action, newest first, without sorting.
    {"idx_audit_logs_action", "audit_logs",
     "CREATE INDEX IF NOT EXISTS idx_audit_logs_action ON audit_logs(action, timestamp DESC)"},
    // The patients counted, and looked up by id, along the narrowest index: one that
    // no write of a patient changes (their lists read idx_patients_folded_name, which
    // took the place of the index by name; migrations/0024-patienten-suchname).
    {"idx_patients_id", "patients", "CREATE INDEX IF NOT EXISTS idx_patients_id ON patients(id)"},
    // The whole lists in the order they answer (appointments by day and time,
    // therapies, invoices and dunning letters newest first), read in index order
    // instead of sorted whole at every call.
    {"idx_termine_datum_uhrzeit", "termine",
     "CREATE INDEX IF NOT EXISTS idx_termine_datum_uhrzeit ON termine(datum, uhrzeit)"},
    {"idx_therapien_start_datum", "therapien",
     "CREATE INDEX IF NOT EXISTS idx_therapien_start_datum ON therapien(start_datum)"},
    {"idx_rechnungen_rechnungsdatum", "rechnungen",
     "CREATE INDEX IF NOT EXISTS idx_rechnungen_rechnungsdatum ON rechnungen(rechnungsdatum)"},
    {"idx_mahnungen_mahndatum", "mahnungen",
     "CREATE INDEX IF NOT EXISTS idx_mahnungen_mahndatum ON mahnungen(mahndatum)"},
    // The first reads after the unlock count and cut in index order and read a
    // table's rows only for what they show: a page of sessions picks its ids from
    // the appointments' order and the sessions' links, the dashboard counts the
    // running therapies along the patients' ids, finds the therapies with planned
    // sessions, the open invoices oldest first, and checks each sent invoice's
    // amount and due day, without the rows themselves.
    // Sessions by appointment in id order, as idx_sitzungen_termin_id has them, so
    // a statement that walks either meets them in the same order.
    {"idx_sitzungen_termin_therapie", "sitzungen",
     "CREATE INDEX IF NOT EXISTS idx_sitzungen_termin_therapie ON sitzungen(termin_id, id, therapie_id)"},
    {"idx_therapien_laufend", "therapien",
     "CREATE INDEX IF NOT EXISTS idx_therapien_laufend ON therapien(patient_id) WHERE status = 'laufend'"},
    {"idx_therapien_geplant", "therapien",
     "CREATE INDEX IF NOT EXISTS idx_therapien_geplant ON therapien(start_datum) "
     "WHERE status = 'laufend' AND geplante_sitzungen IS NOT NULL AND geplante_sitzungen != 0",
     "geplante_sitzungen"},
    {"idx_rechnungen_offen", "rechnungen",
     "CREATE INDEX IF NOT EXISTS idx_rechnungen_offen ON rechnungen(rechnungsdatum, id DESC, patient_id) "
     "WHERE status IN ('versendet', 'gemahnt') AND storniert_rechnung_id IS NULL",
     "storniert_rechnung_id"},
    {"idx_rechnungs_positionen_betrag", "rechnungs_positionen",
     "CREATE INDEX IF NOT EXISTS idx_rechnungs_positionen_betrag ON rechnungs_positionen(rechnung_id, betrag)"},
    {"idx_mahnungen_faellig", "mahnungen",
     "CREATE INDEX IF NOT EXISTS idx_mahnungen_faellig ON mahnungen(rechnung_id, mahnstufe, faellig_bis)"},
};

// Creates the extra indexes that are missing (on tables that exist); reads only
// when none is.
DbStatus ensure_extra_indexes(Connection& conn) {
  for (const auto& ix : kExtraIndexes) {
    auto stmt = conn.prepare(
        "SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1) "
        "AND (?3 IS NULL OR EXISTS (SELECT 1 FROM pragma_table_info(?1) WHERE name = ?3)) "
        "AND NOT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?2)");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, ix.table).bind(2, ix.name);
    if (ix.column != nullptr)
      stmt->bind(3, std::string_view(ix.column));
    else
      stmt->bind_null(3);
    if (auto row = stmt->expect_row(); !row) return std::unexpected(std::move(row.error()));
    if (stmt->int64(0) == 0) continue;
    stmt->reset();
    if (auto r = conn.exec(ix.create); !r) return r;
  }
  return {};
}

// Runs the pending scripts inside one transaction; the caller has switched
// foreign keys off and restores them.
DbStatus apply_pending(Connection& conn, const MigrationList& list, std::int64_t from) {
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  for (const auto& m : list) {
    if (m.number <= from) continue;
    log::debugf(kMigrationsLog, "Applying migration {}", m.name);
    if (auto r = conn.exec(m.up); !r) return std::unexpected(in_migration(m, std::move(r.error())));
  }
  if (auto r = ensure_extra_indexes(conn); !r) return r;
  // The number comes from the migration list, never from outside input.
  if (auto r = conn.exec(fmt::format("PRAGMA user_version = {}", latest_number(list))); !r) return r;
  return tx->commit();
}

}  // namespace

std::expected<MigrationList, std::string> build_migration_list(std::span<const host::EmbeddedFile> files) {
  struct Folder {
    std::optional<std::string> up, down;
  };
  std::map<std::string, Folder> folders;
  for (const auto& f : files) {
    const auto slash = f.path.find('/');
    if (slash == std::string_view::npos)
      return std::unexpected(fmt::format("{} lies outside a migration folder", f.path));
    const std::string folder(f.path.substr(0, slash));
    const std::string_view file = f.path.substr(slash + 1);
    std::string text(reinterpret_cast<const char*>(f.data), f.size);
    if (file != "up.sql" && file != "down.sql") {
      folders[folder];  // other files carry nothing, but the folder still counts
      continue;
    }
    if (!text::is_valid(text)) return std::unexpected(fmt::format("{} is not valid UTF-8", f.path));
    (file == "up.sql" ? folders[folder].up : folders[folder].down) = std::move(text);
  }

  MigrationList list;
  for (auto& [name, folder] : folders) {
    const auto hyphen = name.find('-');
    std::int64_t number = 0;
    const char* end = name.data() + (hyphen == std::string::npos ? 0 : hyphen);
    const auto [ptr, ec] = std::from_chars(name.data(), end, number);
    if (hyphen == std::string::npos || hyphen == 0 || ec != std::errc() || ptr != end ||
        !std::all_of(name.data(), end, [](char c) { return c >= '0' && c <= '9'; }))
      return std::unexpected(fmt::format("folder {} has no number in front of a hyphen", name));
    if (!folder.up) return std::unexpected(fmt::format("folder {} has no up.sql", name));
    list.push_back(Migration{number, name, std::move(*folder.up), std::move(folder.down)});
  }
  std::sort(list.begin(), list.end(), [](const Migration& a, const Migration& b) { return a.number < b.number; });
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].number != static_cast<std::int64_t>(i) + 1)
      return std::unexpected(fmt::format(
          "migration numbers must run from 1 without gaps or repeats; found {} at position {}", list[i].name, i + 1));
  }
  return list;
}

const MigrationList& load_migrations() {
  static const MigrationList list = [] {
    auto built = build_migration_list(embedded::migrations());
    if (!built) {
      const std::string msg = "Failed to load migrations: " + built.error();
      log::error(kMigrationsLog, msg);
      std::fprintf(stderr, "%s\n", msg.c_str());
      std::abort();
    }
    return std::move(*built);
  }();
  return list;
}

std::string SchemaVersion::to_string() const {
  switch (kind) {
    case Kind::NoneSet:
      return "NoneSet";
    case Kind::Inside:
      return fmt::format("Inside({})", number);
    case Kind::Outside:
      return fmt::format("Outside({})", number);
  }
  return {};
}

DbResult<SchemaVersion> current_version(Connection& conn, const MigrationList& list) {
  auto v = read_int_pragma(conn, "PRAGMA user_version");
  if (!v) return std::unexpected(std::move(v.error()));
  if (*v == 0) return SchemaVersion{SchemaVersion::Kind::NoneSet, 0};
  if (*v > 0 && *v <= latest_number(list)) return SchemaVersion{SchemaVersion::Kind::Inside, *v};
  return SchemaVersion{SchemaVersion::Kind::Outside, *v};
}

DbStatus to_latest(Connection& conn, const MigrationList& list) {
  auto version = read_int_pragma(conn, "PRAGMA user_version");
  if (!version) return std::unexpected(std::move(version.error()));
  const std::int64_t v = *version;
  const std::int64_t latest = latest_number(list);
  if (v == latest) return ensure_extra_indexes(conn);
  if (v < 0 || v > latest)
    return std::unexpected(
        runner_error(fmt::format("database schema version {} is not one of the known versions 0 to {}", v, latest)));
  // PRAGMA foreign_keys is ignored inside a transaction, so enforcement must be
  // switched off before BEGIN for the table rebuilds to leave referring rows alone.
  if (conn.in_transaction())
    return std::unexpected(runner_error("migrations need a connection without an open transaction"));

  auto fk = read_int_pragma(conn, "PRAGMA foreign_keys");
  if (!fk) return std::unexpected(std::move(fk.error()));
  if (auto r = conn.exec("PRAGMA foreign_keys = OFF"); !r) return r;

  DbStatus applied = apply_pending(conn, list, v);  // the transaction has ended here, either way
  if (*fk != 0) {
    auto restored = conn.exec("PRAGMA foreign_keys = ON");
    if (applied && !restored) return restored;
  }
  if (applied) log::debugf(kMigrationsLog, "Migrated schema from version {} to {}", v, latest);
  return applied;
}

}  // namespace velmoran::db
