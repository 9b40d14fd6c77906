#include "db/unlock.hpp"

#include <openssl/rand.h>

#include <array>

#include "db/kdf.hpp"
#include "db/migrations.hpp"
#include "db/patient_search.hpp"
#include "db/seed.hpp"
#include "host/logging.hpp"
#include "json/secret.hpp"

namespace velmoran::db {

namespace {

constexpr std::string_view kUnlockLog = "velmoran_lib::db";
// The keying line has always been logged under the key module's target.
constexpr std::string_view kKeyTarget = "velmoran_lib::crypto";

// The pool's connection hook. Holds its own copy of the master key and the page
// key derived from it once, both zeroed when the pool lets go of them. Every
// connection is keyed with the derived page key, so that opening one (at the
// unlock or when an expired one is replaced) costs no key derivation.
struct SqlCipherCustomizer {
  std::string masterkey;
  std::string page_key;  // SQLCipher's raw key form, or the master key when none could be derived
  SqlCipherCustomizer(std::string_view key, std::string derived) : masterkey(key), page_key(std::move(derived)) {}
  ~SqlCipherCustomizer() {
    json::wipe(masterkey);
    json::wipe(page_key);
  }
  SqlCipherCustomizer(const SqlCipherCustomizer&) = delete;
  SqlCipherCustomizer& operator=(const SqlCipherCustomizer&) = delete;

  std::expected<void, std::string> customize_connection(Connection& conn) const {
    log::debug(kUnlockLog, "Acquiring database connection from pool");
    if (auto r = init_connection(conn, page_key); !r) return std::unexpected(r.error().message);
    return {};
  }
};

// The tables the first screens read, those read first last: the connection's page
// cache keeps what was read most recently. The idle connection that comes back
// last is the one the pool hands out next, so the first reads after the unlock
// find their pages decrypted already instead of paying for it one by one.
constexpr const char* kWarmTables[] = {
    "mahnungen", "rechnungs_positionen", "rechnungen", "sitzungen", "termine", "therapien", "patients"};

std::int64_t pragma_value(Connection& conn, const char* sql) {
  auto st = conn.prepare(sql);
  if (!st || !st->step().value_or(false)) return 0;
  return st->int64(0);
}

// Whether the whole store fits into the connection's page cache.
bool store_fits_page_cache(Connection& conn) {
  const std::int64_t pages = pragma_value(conn, "PRAGMA page_count");
  const std::int64_t page_size = pragma_value(conn, "PRAGMA page_size");
  const std::int64_t cache = pragma_value(conn, "PRAGMA cache_size");  // pages, or KiB when negative
  const std::int64_t cache_bytes = cache < 0 ? -cache * 1024 : cache * page_size;
  return pages > 0 && page_size > 0 && pages * page_size <= cache_bytes;
}

}  // namespace

void warm_page_cache(Connection& conn) {
  // A store larger than the cache evicts what was read first before the first
  // screen asks for it: reading it all costs the unlock time that grows with the
  // store and saves nothing, so only a store that fits is read.
  if (!store_fits_page_cache(conn)) return;
  // quick_check walks every page of a table and its indexes through the page cache.
  for (const char* table : kWarmTables) {
    auto st = conn.prepare(std::string("PRAGMA quick_check(") + table + ")");
    if (!st) continue;
    while (st->step().value_or(false)) {
    }
  }
}

std::string derive_page_key(const std::filesystem::path& db_path, std::string_view master_key) {
  if (auto raw = sqlcipher_raw_key_for_file(db_path, master_key)) return std::move(*raw);
  // Where the file has no salt yet, SQLCipher would draw a random one; so do we,
  // and the first write stores it.
  std::array<unsigned char, kSqlCipherSaltBytes> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return std::string(master_key);
  return sqlcipher_raw_key(master_key, salt);
}

DbStatus init_connection(Connection& conn, std::string_view master_key) {
  if (auto r = conn.key(master_key); !r) return r;
  if (auto r = conn.exec("PRAGMA foreign_keys='ON'"); !r) return r;
  log::debug(kKeyTarget, "SQLCipher encryption initialized for connection");
  return {};
}

Result<std::shared_ptr<Pool>> create_pool(const std::filesystem::path& db_path, std::string_view master_key,
                                          PoolSettings settings) {
  log::debug(kUnlockLog, "Creating database connection pool");
  auto customizer = std::make_shared<SqlCipherCustomizer>(master_key, derive_page_key(db_path, master_key));
  auto created = Pool::create(
      [db_path]() -> std::expected<Connection, std::string> {
        auto c = Connection::open(db_path);
        if (!c) return std::unexpected(c.error().message);
        return std::move(*c);
      },
      [customizer](Connection& conn) { return customizer->customize_connection(conn); }, settings);
  if (!created) return std::unexpected(from_pool_error(created.error()));
  std::shared_ptr<Pool> pool = std::move(*created);
  log::infof(kUnlockLog, "Database connection pool created: path={}, max_size={}", db_path.string(), settings.max_size);

  {
    auto conn = pool->get();
    if (!conn) return std::unexpected(from_pool_error(conn.error()));
    auto before = current_version(conn->conn());
    if (!before) return std::unexpected(AppError::internal("Failed to get schema version: " + before.error().message));
    log::info(kUnlockLog, "Current schema version: " + before->to_string());
    if (auto r = to_latest(conn->conn()); !r)
      return std::unexpected(AppError::internal("Migration failed: " + r.error().message));
    auto after = current_version(conn->conn());
    if (!after) return std::unexpected(AppError::internal("Failed to get schema version: " + after.error().message));
    log::info(kUnlockLog, "Schema version after migrations: " + after->to_string());
    // Patients another program wrote since the last unlock are found from now on. A
    // failure leaves them unfound until the next unlock, and the store open.
    if (auto r = fold_pending_patients(conn->conn()); !r)
      log::error(kUnlockLog, "Failed to index patients for the search: " + r.error().message);
  }
  {
    auto conn = pool->get();
    if (!conn) return std::unexpected(from_pool_error(conn.error()));
    if (auto r = seed_defaults(conn->conn()); !r) return std::unexpected(r.error());
    warm_page_cache(conn->conn());
  }
  log::info(kUnlockLog, "Database initialized (migrations applied, defaults seeded)");
  return pool;
}

}  // namespace velmoran::db
