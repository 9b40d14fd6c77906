/*
 * Checks how a connection pool is built from a master key: a new path is migrated and seeded, an
 * existing file is reopened, and another key is refused. Much of the evidence is the captured log,
 * whose line counts show how many connections were keyed and how often migration ran, and that
 * keys stay out of it. The remaining checks read through borrowed connections or compare the
 * file's bytes. Each test works in its own temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "crypto/keys.hpp"
#include "db/unlock.hpp"
#include "helpers/log_capture.hpp"
#include "helpers/temp_dir.hpp"

using namespace velmoran;

namespace {

// Returns the first column of the first row, or -1 if preparing or stepping fails or there is no
// row, so a failure cannot pass for a count of 0.
std::int64_t count_rows(db::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  if (!st) return -1;
  auto row = st->step();
  return row && *row ? st->int64(0) : -1;
}

// Lower-case, two digits per byte, to match the spelling in the page key: the 16 salt bytes become
// 32 digits.
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

}  // namespace

TEST(Unlock, NewDatabaseIsMigratedSeededAndKeptOpenFifteenTimes) {
  velmoran::test::TempDir dir;
  const auto path = dir / "velmoran.db";
  const std::string key = crypto::generate_master_key();
  velmoran::test::LogCapture log;
  {
    auto pool = db::create_pool(path, key);
    ASSERT_TRUE(pool) << pool.error().to_string();
    EXPECT_EQ((*pool)->state().connections, 15u);
    EXPECT_EQ((*pool)->state().idle, 15u);
    // Declared after the pool, so the connection goes back before the pool is destroyed; the
    // statement, declared later still, is finalized before that.
    auto c = (*pool)->get();
    auto st = c->conn().prepare("SELECT (SELECT count(*) FROM templates), (SELECT count(*) FROM goa_tarife)");
    ASSERT_TRUE(st && st->step().value());
    EXPECT_EQ(st->int64(0), 7);
    EXPECT_EQ(st->int64(1), 16);
    // SQLite takes a negative cache_size as KiB rather than pages, so -8192 is 8192 KiB.
    EXPECT_EQ(count_rows(c->conn(), "PRAGMA cache_size"), -8192) << "8 MiB of page cache";
  }
  // One line for each connection opened; the get() above borrowed an existing one and adds none.
  EXPECT_EQ(log.count("[DEBUG][velmoran_lib::db] Acquiring database connection from pool"), 15u);
  EXPECT_EQ(log.count("SQLCipher encryption initialized for connection"), 15u);
  // Logged once, not fifteen times: migration runs per pool, not per connection.
  EXPECT_EQ(log.count("[INFO][velmoran_lib::db] Current schema version: NoneSet"), 1u);
  EXPECT_EQ(log.count("[INFO][velmoran_lib::db] Schema version after migrations: Inside(24)"), 1u);
  EXPECT_EQ(log.count("Database connection pool created: path=" + path.string() + ", max_size=15"), 1u);
  EXPECT_EQ(log.count("Database initialized (migrations applied, defaults seeded)"), 1u);
  EXPECT_EQ(log.count(key), 0u) << "the master key never reaches the log";

  // Another master key does not open the file, which stays as it was.
  const std::string before = velmoran::test::read_file(path);
  db::PoolSettings quick;
  // One connection is enough to meet the failure, so the pool need not fill up first.
  quick.min_idle = 1;
  auto wrong = db::create_pool(path, crypto::generate_master_key(), quick);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), AppError::Kind::Internal);
  // Setting a key reads nothing from the file, so a wrong one shows only when the schema version
  // is read.
  EXPECT_EQ(wrong.error().details(), "Failed to get schema version: file is not a database");
  EXPECT_EQ(velmoran::test::read_file(path), before);
}

// The pool keys its connections with the page key derived once; a connection
// keyed with the master key as a passphrase, as SQLCipher derives it itself, must
// read and write the very same file, in both directions.
TEST(Unlock, PageKeyAndMasterKeyOpenTheSameFile) {
  velmoran::test::TempDir dir;
  const auto path = dir / "velmoran.db";
  const std::string key = crypto::generate_master_key();
  velmoran::test::LogCapture log;
  {
    auto pool = db::create_pool(path, key);  // a new file: the salt is drawn, then stored
    ASSERT_TRUE(pool) << pool.error().to_string();
  }
  const std::string page_key = db::derive_page_key(path, key);
  // The parts are x', 64 digits for the 32-byte key, 32 digits for the 16-byte salt and the
  // closing quote, 99 characters in all.
  ASSERT_EQ(page_key.size(), 2u + 64u + 32u + 1u);
  EXPECT_EQ(page_key.substr(0, 2), "x'");
  // The salt's digits start at 66, after the 2 characters of x' and the 64 of the key. SQLCipher
  // keeps the salt unencrypted in the file's first 16 bytes.
  EXPECT_EQ(page_key.substr(66, 32), hex(velmoran::test::read_file(path).substr(0, 16))) << "the file's salt";
  EXPECT_EQ(log.count(page_key.substr(2, 64)), 0u) << "the page key never reaches the log";
  {
    auto plain = db::Connection::open(path);
    ASSERT_TRUE(plain && plain->key(key));
    EXPECT_EQ(count_rows(*plain, "SELECT count(*) FROM templates"), 7);
    // This row is the other direction of the test: written under the master key, it must be
    // readable by the pool opened next.
    ASSERT_TRUE(plain->exec("INSERT INTO templates (name, content) VALUES ('Eigene', 'x')"));
  }
  auto pool = db::create_pool(path, key);
  ASSERT_TRUE(pool) << pool.error().to_string();
  std::vector<db::PooledConnection> all;  // every pooled connection, not only the first
  for (int i = 0; i < 15; ++i) {
    auto c = (*pool)->get();
    ASSERT_TRUE(c);
    EXPECT_EQ(count_rows(c->conn(), "SELECT count(*) FROM templates WHERE name = 'Eigene'"), 1);
    // Holding on to each connection forces get() to hand out a different one next time; a returned
    // one could be served again.
    all.push_back(std::move(*c));
  }
}

// Connections that expire are replaced from the page key held by the pool.
TEST(Unlock, ReplacedConnectionsReadTheDatabase) {
  velmoran::test::TempDir dir;
  const auto path = dir / "velmoran.db";
  const std::string key = crypto::generate_master_key();
  velmoran::test::LogCapture log;
  // Connections expire after 100 ms and are looked for every 20 ms, so replacements come quickly
  // enough to wait for.
  db::PoolSettings expiring;
  expiring.max_lifetime = std::chrono::milliseconds(100);
  expiring.reaper_interval = std::chrono::milliseconds(20);
  auto pool = db::create_pool(path, key, expiring);
  ASSERT_TRUE(pool) << pool.error().to_string();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The goal of 45 is the 15 first connections plus two rounds of 15. The deadline keeps a pool
  // that stops replacing from hanging the test; the assertion after the loop then fails.
  while (log.count("SQLCipher encryption initialized for connection") < 45 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(log.count("SQLCipher encryption initialized for connection"), 45u) << "two rounds of replacements";
  // These reads come after the replacements, so they show that connections keyed later still open
  // the same data.
  for (int i = 0; i < 5; ++i) {
    auto c = (*pool)->get();
    ASSERT_TRUE(c);
    EXPECT_EQ(count_rows(c->conn(), "SELECT count(*) FROM goa_tarife"), 16);
  }
}
