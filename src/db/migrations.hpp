#pragma once
// Schema migrations: the numbered folders under migrations/ (embedded at build
// time), applied forward only. The schema version is the database's user version;
// version n means migrations 1 to n are applied.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "host/embedded_file.hpp"

namespace velmoran::db {

struct Migration {
  std::int64_t number;  // 1, 2, … without gaps
  std::string name;     // folder name, e.g. "0003-sitzungen-cascade"
  std::string up;
  std::optional<std::string> down;
};

using MigrationList = std::vector<Migration>;

// Builds the list from files named "<NNNN-name>/up.sql" and "<NNNN-name>/down.sql".
// Fails with a description when a folder has no number in front of a hyphen, the
// numbers repeat or leave a gap, a folder lacks up.sql or a script is not UTF-8.
std::expected<MigrationList, std::string> build_migration_list(std::span<const host::EmbeddedFile> files);

// The program's own migrations, built once per process. Embedded folders that do
// not form a valid list stop the program ("Failed to load migrations: …").
const MigrationList& load_migrations();

struct SchemaVersion {
  enum class Kind { NoneSet, Inside, Outside };
  Kind kind = Kind::NoneSet;
  std::int64_t number = 0;

  // "NoneSet", "Inside(17)", "Outside(18)".
  std::string to_string() const;
  bool operator==(const SchemaVersion&) const = default;
};

// Reads the user version; Inside means 1 to the last migration's number.
DbResult<SchemaVersion> current_version(Connection& conn, const MigrationList& list = load_migrations());

// Applies every pending migration of `list` in one transaction and sets the user
// version to the last number. A database of a higher version fails untouched; a
// failing script rolls everything back, leaving version and data as they were.
// Foreign-key enforcement is off on the connection while the scripts run (their
// own PRAGMA lines have no effect inside the transaction) and restored after.
// Every run also creates the indexes kept beside the numbered migrations where
// they are missing (inside the migrating transaction, or on their own at the
// latest version); they leave the version as it is.
DbStatus to_latest(Connection& conn, const MigrationList& list = load_migrations());

}  // namespace velmoran::db
