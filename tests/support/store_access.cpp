/*
 * Opens an installation's encrypted database: the password yields the master key from
 * password.key, and the key then unlocks the connection. The first step that fails throws with its
 * reason, so callers receive only a keyed connection.
 */
#include "support/store_access.hpp"

#include <stdexcept>

#include "crypto/keys.hpp"
#include "db/unlock.hpp"

namespace velmoran::test {

db::Connection open_store(const std::filesystem::path& app_data, const std::string& password) {
  auto key = crypto::read_master_key(app_data / "password.key", password);
  if (!key) throw std::runtime_error("cannot read the master key: " + key.error().to_string());
  auto conn = db::Connection::open(app_data / "velmoran.db");
  if (!conn) throw std::runtime_error("cannot open velmoran.db: " + conn.error().message);
  if (auto r = db::init_connection(*conn, *key); !r) throw std::runtime_error("cannot key: " + r.error().message);
  return std::move(*conn);
}

}  // namespace velmoran::test
