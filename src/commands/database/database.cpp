#include "commands/database/database.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <ctime>
#include <functional>
#include <optional>
#include <filesystem>
#include <system_error>

#include "crypto/keys.hpp"
#include "commands/backup/archive.hpp"
#include "db/restored_numbers.hpp"
#include "db/unlock.hpp"
#include "host/application.hpp"
#include "host/call.hpp"
#include "host/clock.hpp"
#include "host/atomic_file.hpp"
#include "host/fault_seam.hpp"
#include "host/logging.hpp"
#include "host/paths.hpp"
#include "json/secret.hpp"

namespace fs = std::filesystem;

namespace velmoran::commands::database {

namespace {

constexpr std::string_view kTarget = "velmoran_lib::commands::database";

struct Paths {
  fs::path dir, db, password_key, recovery_key;
};

Result<Paths> resolve(bool create) {
  auto dir = host::paths::app_data_dir();
  if (!dir) return std::unexpected(AppError::path_resolution("Failed to get app data dir: " + dir.error()));
  if (create) {
    if (auto made = host::paths::create_private_dir(*dir); !made) {
      std::error_code ec;
      fs::create_directories(*dir, ec);
      if (ec) return std::unexpected(from_io_error(ec));
    }
  }
  return Paths{*dir, *dir / "velmoran.db", *dir / "password.key", *dir / "recovery.key"};
}

// Whether the file system reports metadata for `p` (any error counts as missing).
bool has_metadata(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Present from the start of a creation until its database is complete.
constexpr const char* kCreationMarker = "creating.marker";
// Present from then until a reply with the recovery code has been delivered to the
// page: without it the next unlock makes a new code and shows that one.
constexpr const char* kCodePending = "recovery-code.pending";
// The key file of a new recovery code until it replaces recovery.key.
constexpr const char* kNewRecoveryKey = "recovery.key.new";

// Moves the files of an unfinished creation into a folder of their own (never
// deleted: a person may still want to look at them).
Status set_aside_unfinished(const Paths& p) {
  const std::string stamp = host::local_now_as("%Y-%m-%d-%H-%M-%S");
  fs::path aside = p.dir / ("unfinished-creation-" + stamp);
  for (int n = 2; has_metadata(aside); ++n)
    aside = p.dir / (std::string("unfinished-creation-") + stamp + "-" + std::to_string(n));
  if (auto made = host::paths::create_private_dir(aside); !made)
    return std::unexpected(from_io_error("Cannot set aside an unfinished database: " + made.error()));
  for (const char* name :
       {"velmoran.db", "velmoran.db-journal", "velmoran.db-wal", "velmoran.db-shm", "password.key", "recovery.key"}) {
    const fs::path from = p.dir / name;
    if (has_metadata(from) && ::rename(from.c_str(), (aside / name).c_str()) != 0)
      return std::unexpected(from_io_error(std::error_code(errno, std::generic_category())));
  }
  (void)host::sync_dir(p.dir);
  ::unlink((p.dir / kCodePending).c_str());
  ::unlink((p.dir / kNewRecoveryKey).c_str());
  ::unlink((p.dir / kCreationMarker).c_str());
  (void)host::sync_dir(p.dir);
  log::warn(kTarget, "An unfinished database creation was set aside in " + aside.filename().string());
  return {};
}

// Replaces password.key so that a failure at any point leaves the old file valid:
// the new key file is written beside it, read back, then put in its place.
Status replace_password_key(const Paths& p, std::string_view new_password, std::string_view master_key) {
  const fs::path tmp = p.dir / "password.key.new";
  std::error_code ec;
  fs::remove(tmp, ec);  // a leftover of an interrupted change
  if (auto r = crypto::create_keystore(tmp, new_password, master_key); !r) {
    fs::remove(tmp, ec);
    return r;
  }
  auto back = crypto::read_master_key(tmp, new_password);
  const bool same = back && *back == master_key;
  if (back) json::wipe(*back);
  if (!same) {
    fs::remove(tmp, ec);
    if (!back) return std::unexpected(back.error());
    return std::unexpected(AppError::crypto("The new key file could not be read back"));
  }
  if (auto r = host::replace_with(tmp, p.password_key); !r) return std::unexpected(from_io_error(r.error()));
  return {};
}

// Once the reply carrying the recovery code has been delivered, the code counts
// as shown. Run on the transport's thread, so it never waits for the key-file
// lock: while a lifecycle command holds it the marker stays, and the next unlock
// shows a new code (which errs on the safe side).
void forget_pending_code_once_delivered(const fs::path& dir) {
  host::after_delivery([dir] {
    std::unique_lock key_files(db::key_file_lock(), std::try_to_lock);
    if (!key_files.owns_lock()) return;
    if (::unlink((dir / kCodePending).c_str()) == 0) (void)host::sync_dir(dir);
  });
}

// A recovery code no page has shown yet: the key file of a new code, written
// beside recovery.key and read back, so that the old code keeps working until
// the new one replaces it.
struct NewRecoveryKey {
  std::string code;
  std::string digest;
};

Result<NewRecoveryKey> write_new_recovery_key(const Paths& p, std::string_view master_key) {
  const fs::path tmp = p.dir / kNewRecoveryKey;
  std::error_code ec;
  fs::remove(tmp, ec);
  NewRecoveryKey made{crypto::generate_recovery_code(), {}};
  auto fail = [&](AppError e) -> Result<NewRecoveryKey> {
    fs::remove(tmp, ec);
    json::wipe(made.code);
    return std::unexpected(std::move(e));
  };
  if (auto r = crypto::create_keystore(tmp, made.code, master_key); !r) return fail(r.error());
  auto back = crypto::read_master_key(tmp, made.code);
  if (!back) return fail(back.error());
  const bool same = *back == master_key;
  json::wipe(*back);
  if (!same) return fail(AppError::crypto("The new key file could not be read back"));
  auto digest = crypto::file_digest(tmp);
  if (!digest) return fail(digest.error());
  made.digest = std::move(*digest);
  return made;
}

Status with_store(db::Pool& pool, const std::function<db::DbStatus(db::Connection&)>& body) {
  auto conn = pool.get();
  if (!conn) return std::unexpected(from_pool_error(conn.error()));
  auto tx = db::Transaction::begin(conn->conn());
  if (!tx) return std::unexpected(from_sql_error(tx.error()));
  if (auto r = body(conn->conn()); !r) return std::unexpected(from_sql_error(r.error()));
  if (auto r = tx->commit(); !r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

// Puts the new recovery key in place. The store accepts both digests while the
// file is replaced, so that a backup taken after a kill in between still restores.
Status put_new_recovery_key(const Paths& p, db::Pool& pool, const NewRecoveryKey& made) {
  if (auto r = with_store(pool,
                          [&](db::Connection& c) {
                            return crypto::set_recovery_key_digest(c, crypto::kRecoveryKeyDigestNext, made.digest);
                          });
      !r)
    return r;
  host::stop_point("recovery-key-next-digest");
  if (auto r = host::replace_with(p.dir / kNewRecoveryKey, p.recovery_key); !r)
    return std::unexpected(from_io_error(r.error()));
  host::stop_point("recovery-key-replaced");
  return with_store(pool, [&](db::Connection& c) -> db::DbStatus {
    if (auto r = crypto::set_recovery_key_digest(c, crypto::kRecoveryKeyDigest, made.digest); !r) return r;
    return crypto::set_recovery_key_digest(c, crypto::kRecoveryKeyDigestNext, "");
  });
}

// A kill while recovery.key was being replaced leaves two digests: the one of the
// file in place, which the program wrote, becomes the store's. A recovery.key
// merely found beside a store that keeps no digest is never noted as its own: a
// digest is recorded only for a file the program wrote (`written`: a creation) or
// opened with its code.
Status note_recovery_key(const Paths& p, db::Pool& pool, bool written) {
  struct stat st {};
  if (::stat(p.recovery_key.c_str(), &st) != 0 || st.st_size == 0) return {};
  auto live = crypto::file_digest(p.recovery_key);
  if (!live) return std::unexpected(live.error());
  return with_store(pool, [&](db::Connection& c) -> db::DbStatus {
    std::optional<std::string> main, next;
    {
      auto kept = c.prepare("SELECT key, value FROM app_settings WHERE key IN (?1, ?2)");
      if (!kept) return std::unexpected(std::move(kept.error()));
      kept->bind(1, crypto::kRecoveryKeyDigest).bind(2, crypto::kRecoveryKeyDigestNext);
      for (;;) {
        auto row = kept->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        (kept->text(0) == crypto::kRecoveryKeyDigest ? main : next) = kept->text(1);
      }
    }
    if (written || next == *live) {
      if (auto r = crypto::set_recovery_key_digest(c, crypto::kRecoveryKeyDigest, *live); !r) return r;
    } else if (main && *main != *live) {
      log::warn(kTarget, "recovery.key is not the key file this database was created with");
    }
    if (next) return crypto::set_recovery_key_digest(c, crypto::kRecoveryKeyDigestNext, "");
    return {};
  });
}

// The recovery code has just opened recovery.key: where the store keeps no digest
// of it yet (a store from before the digest, or restored from such a backup), the
// file is now proven and its digest is recorded. Best effort: the reset itself
// has succeeded, and a store that cannot take the digest now stays as it was.
void note_proven_recovery_key(host::Application& app, const Paths& p, const std::string& master_key) {
  struct stat st {};
  if (::stat(p.db.c_str(), &st) != 0 || st.st_size == 0) return;
  auto digest = crypto::file_digest(p.recovery_key);
  if (!digest) return;
  const auto note = [&](db::Connection& c) -> db::DbStatus {
    auto kept = crypto::recovery_key_digests(c);
    if (!kept || !kept->empty()) return {};
    return crypto::set_recovery_key_digest(c, crypto::kRecoveryKeyDigest, *digest);
  };
  Status noted;
  auto state = app.state<db::DatabaseState>();
  if (state && state->is_initialized().value_or(false)) {
    noted = state->with_connection([&](db::PooledConnection& c) -> Status {
      if (auto r = note(c.conn()); !r) return std::unexpected(from_sql_error(r.error()));
      return {};
    });
  } else if (auto conn = db::Connection::open(p.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX)) {
    if (auto k = db::init_connection(*conn, master_key); !k)
      noted = std::unexpected(from_sql_error(k.error()));
    else if (auto r = note(*conn); !r)
      noted = std::unexpected(from_sql_error(r.error()));
  }
  if (!noted) log::warn(kTarget, "The digest of recovery.key could not be noted: " + noted.error().to_string());
}

// An earlier version kept what a store it restored must number above in a file
// beside it. The first unlock of a store by this version reads such a file once,
// as a floor that only raises counters, records it in the store with the numbers
// it names as lacking, and removes the file: from then on the store alone decides.
db::DbStatus take_old_floor_once(db::Connection& c, const fs::path& file) {
  auto checked = db::old_floor_checked(c);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (*checked) return {};
  auto floor = db::read_old_floor_file(file);
  struct stat st {};
  if (floor)
    log::warn(kTarget, "Took up the invoice number floor an earlier version left at a restore: " +
                           std::to_string(floor->next.size()) + " counters, " + std::to_string(floor->missing.size()) +
                           " numbers lacking, " + std::to_string(floor->ignored) + " lines ignored");
  else if (::lstat(file.c_str(), &st) == 0)
    log::warn(kTarget, std::string("Ignored an unusable ") + db::kOldNumberFloorFile);
  return db::take_old_floor(c, floor, host::local_now_text());
}

Status take_old_number_floor(const Paths& p, db::Pool& pool) {
  const fs::path file = p.dir / db::kOldNumberFloorFile;
  if (auto r = with_store(pool, [&](db::Connection& c) { return take_old_floor_once(c, file); }); !r) return r;
  if (::unlink(file.c_str()) == 0) (void)host::sync_dir(p.dir);
  return {};
}

// What restores recorded in this store (db/restored_numbers.hpp): a safety copy
// whose numbers could not be read at the restore is read now with the password
// of this unlock, and what the user has not confirmed yet goes to the page with
// the reply, at every unlock until it is confirmed.
Result<db::UnconfirmedNumbers> take_restored_numbers(const Paths& p, db::Pool& pool, const std::string& password) {
  if (auto r = take_old_number_floor(p, pool); !r) return std::unexpected(r.error());
  std::vector<std::pair<std::int64_t, std::string>> checks;
  if (auto r = with_store(pool,
                          [&](db::Connection& c) -> db::DbStatus {
                            auto open = db::open_checks(c);
                            if (!open) return std::unexpected(std::move(open.error()));
                            checks = std::move(*open);
                            return {};
                          });
      !r)
    return std::unexpected(r.error());
  for (const auto& [id, archive] : checks) {
    auto found = backup::issued_numbers_in_archive(archive, p.dir, password);
    if (!found) log::warn(kTarget, "The safety copy of a restore cannot be read; its invoice numbers are unknown");
    if (auto r = with_store(pool, [&](db::Connection& c) { return db::settle_check(c, id, found); }); !r)
      return std::unexpected(r.error());
  }
  db::UnconfirmedNumbers out;
  if (auto r = with_store(pool,
                          [&](db::Connection& c) -> db::DbStatus {
                            auto read = db::unconfirmed_numbers(c);
                            if (!read) return std::unexpected(std::move(read.error()));
                            out = std::move(*read);
                            return {};
                          });
      !r)
    return std::unexpected(r.error());
  if (!out.missing.empty())
    log::warn(kTarget, "The restored database lacks " + std::to_string(out.missing.size()) +
                           " invoice numbers the replaced one had given out");
  return out;
}

// A creation cut off before its end left files that hold no user data yet and
// whose recovery code was never shown: start over with a clean set.
Status clear_unfinished_creation(const Paths& p) {
  if (has_metadata(p.dir / kCreationMarker) ||
      (!has_metadata(p.db) && (has_metadata(p.password_key) || has_metadata(p.recovery_key))))
    return set_aside_unfinished(p);
  return {};
}

struct OpenedKeys {
  std::string master_key;
  std::optional<std::string> recovery_code;  // of a database just created
  ~OpenedKeys() {
    json::wipe(master_key);
    if (recovery_code) json::wipe(*recovery_code);
  }
};

// A new set of key files and an empty database file, under the creation marker.
Status create_store(const Paths& p, const std::string& password, OpenedKeys& out) {
  log::info(kTarget, "Creating new database");
  static constexpr std::string_view kMarkerText = "velmoran creation in progress\n";
  if (auto m = host::write_atomically(p.dir / kCreationMarker,
                                      {reinterpret_cast<const std::uint8_t*>(kMarkerText.data()), kMarkerText.size()});
      !m)
    return std::unexpected(from_io_error(m.error()));
  auto keys = crypto::create_key_files(p.password_key, p.recovery_key, password);
  if (!keys) return std::unexpected(keys.error());
  host::stop_point("create-key-files-written");
  out.master_key = std::move(keys->master_key);
  out.recovery_code = std::move(keys->recovery_code);
  log::info(kTarget, "New database initialized successfully");
  (void)host::paths::create_private_file(p.db);  // only the owner may read it; SQLite would make it 0644
  host::stop_point("create-database-file-made");
  return {};
}

// The master key through password.key (one opening checks the password and gives
// the key), or through recovery.key where password.key holds none.
Status unlock_store(const Paths& p, const std::string& password, OpenedKeys& out) {
  log::debug(kTarget, "Unlocking existing database");
  auto password_file = crypto::OpenedKeyFile::open(p.password_key, password);
  auto verified = password_file.verify();
  if (!verified) {
    log::error(kTarget, "Password verification error: " + verified.error().details());
    return std::unexpected(AppError::crypto("Failed to verify password: " + verified.error().details()));
  }
  if (!*verified) {
    log::warn(kTarget, "Failed login attempt: wrong password");
    return std::unexpected(AppError::wrong_password());
  }
  log::debug(kTarget, "Password verified successfully");
  auto key = password_file.read_master_key();
  password_file.close();
  if (!key) key = crypto::read_master_key(p.recovery_key, password);
  if (!key) return std::unexpected(key.error());
  out.master_key = std::move(*key);
  log::info(kTarget, "Database unlocked successfully");
  return {};
}

// A creation whose recovery code never reached the page: a new code replaces it.
Result<std::optional<NewRecoveryKey>> replacement_recovery_key(const Paths& p, const std::string& master_key) {
  if (!has_metadata(p.dir / kCodePending)) {
    ::unlink((p.dir / kNewRecoveryKey).c_str());  // of a replacement that a kill cut off
    return std::nullopt;
  }
  auto made = write_new_recovery_key(p, master_key);
  if (!made) return std::unexpected(made.error());
  return std::move(*made);
}

// The set is whole (keys, schema, seed data): from here on it is the user's, but
// it is complete only once the page has its recovery code.
Status mark_code_pending(const Paths& p) {
  host::stop_point("create-database-ready");
  if (::rename((p.dir / kCreationMarker).c_str(), (p.dir / kCodePending).c_str()) != 0)
    return std::unexpected(from_io_error(std::error_code(errno, std::generic_category())));
  (void)host::sync_dir(p.dir);
  host::stop_point("create-code-pending");
  forget_pending_code_once_delivered(p.dir);
  return {};
}

}  // namespace

Result<bool> database_exists(host::Application&) {
  auto p = resolve(false);
  if (!p) return std::unexpected(p.error());
  return has_metadata(p->db);
}

Result<bool> is_database_initialized(db::DatabaseState& db) { return db.is_initialized(); }

Result<std::string> get_database_path(host::Application&) {
  auto p = resolve(false);
  if (!p) return std::unexpected(p.error());
  return p->db.string();
}

Status lock_database(host::Application&, db::DatabaseState& db) {
  if (auto r = db.clear(); !r) return r;
  log::info(kTarget, "Database locked");
  return {};
}

Result<records::InitDatabaseResult> init_database(host::Application& app, const std::string& password) {
  std::lock_guard key_files(db::key_file_lock());
  if (password.empty()) return std::unexpected(AppError::validation("Password must not be empty"));
  if (auto ok = crypto::check_secret(password); !ok) return std::unexpected(ok.error());
  auto p = resolve(true);
  if (!p) return std::unexpected(p.error());
  if (auto r = clear_unfinished_creation(*p); !r) return std::unexpected(r.error());

  OpenedKeys keys;
  const bool creating = !has_metadata(p->db);
  if (auto r = creating ? create_store(*p, password, keys) : unlock_store(*p, password, keys); !r)
    return std::unexpected(r.error());
  std::optional<NewRecoveryKey> new_key;
  if (!creating) {
    auto made = replacement_recovery_key(*p, keys.master_key);
    if (!made) return std::unexpected(made.error());
    new_key = std::move(*made);
  }
  struct WipeNewCode {
    std::optional<NewRecoveryKey>& key;
    ~WipeNewCode() {
      if (key) json::wipe(key->code);
    }
  } wipe_new_code{new_key};

  auto pool = db::create_pool(p->db, keys.master_key);
  json::wipe(keys.master_key);
  if (!pool) return std::unexpected(pool.error());
  Status noted = new_key ? put_new_recovery_key(*p, **pool, *new_key) : note_recovery_key(*p, **pool, creating);
  if (!noted) {
    if (creating || new_key) return std::unexpected(noted.error());
    log::warn(kTarget, "The digest of recovery.key could not be noted: " + noted.error().to_string());
  }
  auto restored = take_restored_numbers(*p, **pool, password);
  if (!restored) return std::unexpected(restored.error());
  const auto missing = [&] {
    return restored->missing.empty() ? std::nullopt : std::optional(std::move(restored->missing));
  };
  auto state = app.state<db::DatabaseState>();
  if (!state) return std::unexpected(AppError::internal("database state is not registered"));
  if (auto r = state->store(std::move(*pool)); !r) return std::unexpected(r.error());

  if (creating) {
    if (auto r = mark_code_pending(*p); !r) return std::unexpected(r.error());
    return records::InitDatabaseResult{"Database created and encrypted successfully", std::move(keys.recovery_code),
                                       std::nullopt, false};
  }
  if (new_key) {
    log::warn(kTarget, "The recovery code of this database was never shown; a new one replaces it");
    forget_pending_code_once_delivered(p->dir);
    return records::InitDatabaseResult{"Database unlocked successfully", std::move(new_key->code), missing(),
                                       restored->unknown};
  }
  return records::InitDatabaseResult{"Database unlocked successfully", std::nullopt, missing(), restored->unknown};
}

Result<std::string> change_database_password(host::Application&, const std::string& old_password,
                                             const std::string& new_password) {
  std::lock_guard key_files(db::key_file_lock());
  if (new_password.empty()) return std::unexpected(AppError::validation("Das neue Passwort darf nicht leer sein"));
  if (auto ok = crypto::check_secret(new_password); !ok) return std::unexpected(ok.error());
  auto p = resolve(false);
  if (!p) return std::unexpected(p.error());

  auto verified = crypto::verify_database_key(p->password_key, old_password);
  if (!verified) {
    log::error(kTarget, "Password change verification error: " + verified.error().details());
    return std::unexpected(AppError::crypto("Failed to verify password: " + verified.error().details()));
  }
  if (!*verified) {
    log::warn(kTarget, "Password change failed: wrong old password");
    return std::unexpected(AppError::wrong_password());
  }
  log::debug(kTarget, "Old password verified for password change");
  auto key = crypto::read_master_key(p->password_key, old_password);
  if (!key) return std::unexpected(key.error());
  auto replaced = replace_password_key(*p, new_password, *key);
  json::wipe(*key);
  if (!replaced) return std::unexpected(replaced.error());
  log::info(kTarget, "Database password changed successfully");
  return std::string("Passwort erfolgreich geändert.");
}

Result<std::string> reset_password_with_recovery_code(host::Application& app, const std::string& recovery_code,
                                                      const std::string& new_password) {
  std::lock_guard key_files(db::key_file_lock());
  if (new_password.empty()) return std::unexpected(AppError::validation("New password must not be empty"));
  if (auto ok = crypto::check_secret(new_password); !ok) return std::unexpected(ok.error());
  auto p = resolve(true);
  if (!p) return std::unexpected(p.error());
  if (!has_metadata(p->recovery_key)) {
    log::error(kTarget, "Password recovery failed: recovery key not found");
    return std::unexpected(AppError::database_not_initialized());
  }
  log::info(kTarget, "Attempting password recovery with recovery code");
  std::string code = crypto::canonical_recovery_code(recovery_code);
  auto key = crypto::read_master_key(p->recovery_key, code);
  json::wipe(code);
  if (!key) {
    log::warn(kTarget, "Password recovery failed: invalid recovery code");
    return std::unexpected(key.error());
  }
  log::debug(kTarget, "Recovery code verified successfully");
  auto replaced = replace_password_key(*p, new_password, *key);
  if (replaced) note_proven_recovery_key(app, *p, *key);
  json::wipe(*key);
  if (!replaced) return std::unexpected(replaced.error());
  log::info(kTarget, "Password reset successfully using recovery code");
  return std::string("Password has been reset successfully. Please unlock the database with your new password.");
}

}  // namespace velmoran::commands::database
