#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "error/app_error.hpp"

namespace velmoran::db {

// Sets up a new connection to velmoran.db: keys it with the master key, then
// switches foreign keys on. The first failure is returned unconverted.
DbStatus init_connection(Connection& conn, std::string_view master_key);

// The page key SQLCipher derives from `master_key` for the database at `db_path`,
// in its raw-key form "x'<key><salt>'" (hexadecimal), which keys a connection to
// that file without a further derivation. The salt is the file's; a file without
// one gets a fresh random salt, stored by the first write.
std::string derive_page_key(const std::filesystem::path& db_path, std::string_view master_key);

// Reads the tables the first screens read into `conn`'s page cache, when the
// whole store fits into it; a larger store is left cold. Best effort: a failure
// only leaves the cache cold.
void warm_page_cache(Connection& conn);

// The unlock sequence: opens velmoran.db as a pool of 15 connections keyed with
// the page key derived once from the master key, applies pending migrations,
// seeds the default templates and tariffs, warms the page cache of the connection
// handed out next where the store fits into it, and hands the pool back. Blocks its caller for the whole sequence.
Result<std::shared_ptr<Pool>> create_pool(const std::filesystem::path& db_path, std::string_view master_key,
                                          PoolSettings settings = {});

}  // namespace velmoran::db
