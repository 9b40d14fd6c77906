// The whole path of a new database: key files, a connection keyed with the
// master key, migrations and seed, then a second opening.
#include <gtest/gtest.h>

#include <mutex>

#include "crypto/keys.hpp"
#include "db/migrations.hpp"
#include "db/seed.hpp"
#include "db/unlock.hpp"
#include "host/logging.hpp"
#include "store_fixtures.hpp"

namespace velmoran::db {
namespace {

using test::check;
using test::query_int;

// Opens and keys a connection but reads no table, so a wrong master key passes here and shows only
// at the caller's first query. SQLCipher needs the key before anything is read.
Connection open_store(const std::filesystem::path& path, std::string_view master_key) {
  auto conn = check(Connection::open(path), "open");
  check(db::init_connection(conn, master_key), "init");
  return conn;
}

TEST(StoreOpen, NewDatabaseIsEncryptedMigratedSeededAndOpensAgain) {
  std::mutex mu;
  std::vector<std::string> lines;
  // The sink holds references to mu and lines, so it must be removed before they go out of scope.
  // The lock allows for lines logged from another thread.
  log::set_test_sink([&](const std::string& line) {
    std::lock_guard lock(mu);
    lines.push_back(line);
  });

  test::TempDir dir;
  const auto db_path = dir / "velmoran.db";
  const std::string password = "Praxis-Passwort 1";
  auto keys = crypto::create_key_files(dir / "password.key", dir / "recovery.key", password);
  ASSERT_TRUE(keys) << keys.error().to_string();
  auto master = crypto::read_master_key(dir / "password.key", password);
  ASSERT_EQ(master, keys->master_key);

  {
    auto conn = open_store(db_path, *master);
    EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);
    check(to_latest(conn), "migrate");
    ASSERT_TRUE(seed_templates(conn));
    ASSERT_TRUE(seed_goa_tarife(conn));
  }
  // The block above has closed its connection, so these bytes are the file as left on disk.
  const std::string bytes = test::read_bytes(db_path);
  // An unencrypted SQLite file begins with these 15 characters and a NUL.
  EXPECT_NE(bytes.substr(0, 15), "SQLite format 3");
  int status = 0;
  // Runs the system's sqlite3 shell, with 2>&1 because run_command collects standard output only.
  // A missing shell would also give a non-zero status, so the message is checked too.
  const std::string out =
      test::run_command("sqlite3 '" + db_path.string() + "' 'SELECT count(*) FROM sqlite_master;' 2>&1", &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_NE(out.find("file is not a database"), std::string::npos) << out;

  {
    auto conn = open_store(db_path, *master);
    // The version was stored by the first opening, so the migration and seeding that follow must
    // change nothing.
    EXPECT_EQ(check(current_version(conn), "version").to_string(), "Inside(24)");
    check(to_latest(conn), "migrate again");
    ASSERT_TRUE(seed_templates(conn));
    ASSERT_TRUE(seed_goa_tarife(conn));
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM templates"), 7);
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM goa_tarife"), 16);
    // With 16 rows, a highest id of 16 shows that the second seeding did not replace rows under
    // new ids.
    EXPECT_EQ(query_int(conn, "SELECT max(id) FROM goa_tarife"), 16);
  }

  // Another master key: keying succeeds, the first read fails, the file stays.
  const std::string reopened = test::read_bytes(db_path);
  {
    auto conn = open_store(db_path, crypto::generate_master_key());
    auto version = current_version(conn);
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().message, "file is not a database");
  }
  EXPECT_EQ(test::read_bytes(db_path), reopened);

  log::set_test_sink(nullptr);
  std::lock_guard lock(mu);
  // Without this, the search for secrets below would pass on an empty log.
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(keys->master_key), std::string::npos) << line;
    EXPECT_EQ(line.find(keys->recovery_code), std::string::npos) << line;
    EXPECT_EQ(line.find(password), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace velmoran::db
