#include "commands/database/database.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <system_error>

#include "crypto/keys.hpp"
#include "db/unlock.hpp"
#include "host/application.hpp"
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

// Moves the files of an unfinished creation into a folder of their own (never
// deleted: a person may still want to look at them).
Status set_aside_unfinished(const Paths& p) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
  fs::path aside = p.dir / (std::string("unfinished-creation-") + stamp);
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
  if (!back || *back != master_key) {
    fs::remove(tmp, ec);
    if (!back) return std::unexpected(back.error());
    return std::unexpected(AppError::crypto("The new key file could not be read back"));
  }
  json::wipe(*back);
  if (auto r = host::replace_with(tmp, p.password_key); !r) return std::unexpected(from_io_error(r.error()));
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

  std::string master_key;
  std::optional<std::string> recovery_code;
  const fs::path creation_marker = p->dir / kCreationMarker;
  // A creation cut off before its end left files that hold no user data yet and
  // whose recovery code was never shown: start over with a clean set.
  if (has_metadata(creation_marker) ||
      (!has_metadata(p->db) && (has_metadata(p->password_key) || has_metadata(p->recovery_key)))) {
    if (auto r = set_aside_unfinished(*p); !r) return std::unexpected(r.error());
  }
  const bool creating = !has_metadata(p->db);
  if (creating) {
    log::info(kTarget, "Creating new database");
    static constexpr std::string_view kMarkerText = "velmoran creation in progress\n";
    if (auto m = host::write_atomically(
            creation_marker, {reinterpret_cast<const std::uint8_t*>(kMarkerText.data()), kMarkerText.size()});
        !m)
      return std::unexpected(from_io_error(m.error()));
    auto keys = crypto::create_key_files(p->password_key, p->recovery_key, password);
    if (!keys) return std::unexpected(keys.error());
    host::stop_point("create-key-files-written");
    master_key = std::move(keys->master_key);
    recovery_code = std::move(keys->recovery_code);
    log::info(kTarget, "New database initialized successfully");
    crypto::create_private_file(p->db);
    host::stop_point("create-database-file-made");
  } else {
    log::debug(kTarget, "Unlocking existing database");
    // One opening of password.key checks the password and gives the key.
    auto password_file = crypto::OpenedKeyFile::open(p->password_key, password);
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
    if (!key) key = crypto::read_master_key(p->recovery_key, password);
    if (!key) return std::unexpected(key.error());
    master_key = std::move(*key);
    log::info(kTarget, "Database unlocked successfully");
  }

  auto pool = db::create_pool(p->db, master_key);
  json::wipe(master_key);
  if (!pool) {
    if (recovery_code) json::wipe(*recovery_code);
    return std::unexpected(pool.error());
  }
  auto state = app.state<db::DatabaseState>();
  if (!state) return std::unexpected(AppError::internal("database state is not registered"));
  if (auto r = state->store(std::move(*pool)); !r) return std::unexpected(r.error());

  if (creating) {
    host::stop_point("create-database-ready");
    // The set is whole (keys, schema, seed data): from here on it is the user's.
    if (::unlink(creation_marker.c_str()) != 0) {
      if (recovery_code) json::wipe(*recovery_code);
      return std::unexpected(from_io_error(std::error_code(errno, std::generic_category())));
    }
    (void)host::sync_dir(p->dir);
  }
  if (creating) return records::InitDatabaseResult{"Database created and encrypted successfully", recovery_code};
  return records::InitDatabaseResult{"Database unlocked successfully", std::nullopt};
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

Result<std::string> reset_password_with_recovery_code(host::Application&, const std::string& recovery_code,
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
  json::wipe(*key);
  if (!replaced) return std::unexpected(replaced.error());
  log::info(kTarget, "Password reset successfully using recovery code");
  return std::string("Password has been reset successfully. Please unlock the database with your new password.");
}

}  // namespace velmoran::commands::database
