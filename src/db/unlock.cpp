#include "db/unlock.hpp"

#include "db/migrations.hpp"
#include "db/seed.hpp"
#include "host/logging.hpp"
#include "json/secret.hpp"

namespace velmoran::db {

namespace {

constexpr std::string_view kTarget = "velmoran_lib::db";
// The keying line has always been logged under the key module's target.
constexpr std::string_view kKeyTarget = "velmoran_lib::crypto";

// The pool's connection hook. Holds its own copy of the master key, zeroed when
// the pool lets go of it.
struct SqlCipherCustomizer {
  std::string masterkey;
  explicit SqlCipherCustomizer(std::string_view key) : masterkey(key) {}
  ~SqlCipherCustomizer() { json::wipe(masterkey); }
  SqlCipherCustomizer(const SqlCipherCustomizer&) = delete;
  SqlCipherCustomizer& operator=(const SqlCipherCustomizer&) = delete;

  std::expected<void, std::string> customize_connection(Connection& conn) const {
    log::debug(kTarget, "Acquiring database connection from pool");
    if (auto r = init_connection(conn, masterkey); !r) return std::unexpected(r.error().message);
    return {};
  }
};

}  // namespace

DbStatus init_connection(Connection& conn, std::string_view master_key) {
  if (auto r = conn.key(master_key); !r) return r;
  if (auto r = conn.exec("PRAGMA foreign_keys='ON'"); !r) return r;
  log::debug(kKeyTarget, "SQLCipher encryption initialized for connection");
  return {};
}

Result<std::shared_ptr<Pool>> create_pool(const std::filesystem::path& db_path, std::string_view master_key,
                                          PoolSettings settings) {
  log::debug(kTarget, "Creating database connection pool");
  auto customizer = std::make_shared<SqlCipherCustomizer>(master_key);
  auto created = Pool::create(
      [db_path]() -> std::expected<Connection, std::string> {
        auto c = Connection::open(db_path);
        if (!c) return std::unexpected(c.error().message);
        return std::move(*c);
      },
      [customizer](Connection& conn) { return customizer->customize_connection(conn); }, settings);
  if (!created) return std::unexpected(from_pool_error(created.error()));
  std::shared_ptr<Pool> pool = std::move(*created);
  log::infof(kTarget, "Database connection pool created: path={}, max_size={}", db_path.string(), settings.max_size);

  {
    auto conn = pool->get();
    if (!conn) return std::unexpected(from_pool_error(conn.error()));
    auto before = current_version(conn->conn());
    if (!before) return std::unexpected(AppError::internal("Failed to get schema version: " + before.error().message));
    log::info(kTarget, "Current schema version: " + before->to_string());
    if (auto r = to_latest(conn->conn()); !r)
      return std::unexpected(AppError::internal("Migration failed: " + r.error().message));
    auto after = current_version(conn->conn());
    if (!after) return std::unexpected(AppError::internal("Failed to get schema version: " + after.error().message));
    log::info(kTarget, "Schema version after migrations: " + after->to_string());
  }
  {
    auto conn = pool->get();
    if (!conn) return std::unexpected(from_pool_error(conn.error()));
    if (auto r = seed_templates(conn->conn()); !r) return std::unexpected(r.error());
    if (auto r = seed_goa_tarife(conn->conn()); !r) return std::unexpected(r.error());
  }
  log::info(kTarget, "Database initialized (migrations applied, defaults seeded)");
  return pool;
}

}  // namespace velmoran::db
