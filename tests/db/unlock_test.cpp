#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/keys.hpp"
#include "db/unlock.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

using namespace velmoran;

namespace {

}  // namespace

TEST(Unlock, NewDatabaseIsMigratedSeededAndKeptOpenFifteenTimes) {
  velmoran::testing::TempDir dir;
  const auto path = dir / "velmoran.db";
  const std::string key = crypto::generate_master_key();
  velmoran::testing::LogCapture log;
  {
    auto pool = db::create_pool(path, key);
    ASSERT_TRUE(pool) << pool.error().to_string();
    EXPECT_EQ((*pool)->state().connections, 15u);
    EXPECT_EQ((*pool)->state().idle, 15u);
    auto c = (*pool)->get();
    auto st = c->conn().prepare("SELECT (SELECT count(*) FROM templates), (SELECT count(*) FROM goa_tarife)");
    ASSERT_TRUE(st && st->step().value());
    EXPECT_EQ(st->int64(0), 7);
    EXPECT_EQ(st->int64(1), 16);
  }
  EXPECT_EQ(log.count("[DEBUG][velmoran_lib::db] Acquiring database connection from pool"), 15u);
  EXPECT_EQ(log.count("SQLCipher encryption initialized for connection"), 15u);
  EXPECT_EQ(log.count("[INFO][velmoran_lib::db] Current schema version: NoneSet"), 1u);
  EXPECT_EQ(log.count("[INFO][velmoran_lib::db] Schema version after migrations: Inside(16)"), 1u);
  EXPECT_EQ(log.count("Database connection pool created: path=" + path.string() + ", max_size=15"), 1u);
  EXPECT_EQ(log.count("Database initialized (migrations applied, defaults seeded)"), 1u);
  EXPECT_EQ(log.count(key), 0u) << "the master key never reaches the log";

  // Another master key does not open the file, which stays as it was.
  const std::string before = velmoran::testing::read_file(path);
  db::PoolSettings quick;
  quick.min_idle = 1;
  auto wrong = db::create_pool(path, crypto::generate_master_key(), quick);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), AppError::Kind::Internal);
  EXPECT_EQ(wrong.error().details(), "Failed to get schema version: file is not a database");
  EXPECT_EQ(velmoran::testing::read_file(path), before);
}
