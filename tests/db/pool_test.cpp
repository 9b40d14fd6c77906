/*
 * Drives the connection pool and the state object that guards it, using database files in
 * temporary directories. A pool is built from an opener, a set-up callback run on a new
 * connection, and optional settings; connections are borrowed with get and go back on release or
 * at the end of their scope. DatabaseState is then given such a pool, and bodies run through
 * with_connection, where an exception changes what later calls return. The last test uses two
 * threads to fix the order between a running body, the key-file lock and a file copy.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "db/database_state.hpp"
#include "db/pool.hpp"
#include "helpers/temp_dir.hpp"

using namespace velmoran;
using velmoran::db::Pool;
using velmoran::db::PoolSettings;

namespace {

// Captures the path by value, so the opener stays usable after the argument is gone. Only the
// message of a failed open is passed on, because the pool works with plain error texts.
Pool::Opener opener_for(const std::string& path) {
  return [path]() -> std::expected<db::Connection, std::string> {
    auto c = db::Connection::open(path);
    if (!c) return std::unexpected(c.error().message);
    return std::move(*c);
  };
}

PoolSettings fast() {
  PoolSettings s;
  s.connection_timeout = std::chrono::milliseconds(3000);
  return s;
}

}  // namespace

TEST(Pool, FillsToFifteenAndHandsOutTheMostRecentlyReturnedFirst) {
  velmoran::test::TempDir dir;
  // Atomic, so the count holds even if connections are set up on different threads.
  std::atomic<int> customized{0};
  auto pool =
      Pool::create(opener_for((dir / "p.db").string()), [&](db::Connection&) -> std::expected<void, std::string> {
        ++customized;
        return {};
      });
  ASSERT_TRUE(pool) << pool.error().text;
  EXPECT_EQ((*pool)->state().connections, 15u);
  EXPECT_EQ((*pool)->state().idle, 15u);
  EXPECT_EQ(customized.load(), 15);

  // The raw handle can serve as identity because a returned connection stays open in the pool.
  sqlite3* first = nullptr;  // identity of the connection
  {
    auto a = (*pool)->get();
    auto b = (*pool)->get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*pool)->state().idle, 13u);
    first = a->get();
    // With b returned before a, a lies on top. A pool that served the longest idle connection
    // would hand out one of the 13 untouched ones instead.
    b->release();
    a->release();  // returned last
  }
  auto again = (*pool)->get();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), first);
}

TEST(Pool, RollsBackAConnectionReturnedInsideATransaction) {
  velmoran::test::TempDir dir;
  auto pool = Pool::create(opener_for((dir / "p.db").string()),
                           [](db::Connection&) -> std::expected<void, std::string> { return {}; });
  ASSERT_TRUE(pool);
  {
    auto c = (*pool)->get();
    // Created before BEGIN, so the table is committed on its own and survives the rollback;
    // otherwise the count below would fail on a missing table.
    ASSERT_TRUE((*c)->exec("CREATE TABLE t(a)"));
    ASSERT_TRUE((*c)->exec("BEGIN; INSERT INTO t VALUES (1)"));
    EXPECT_TRUE((*c)->in_transaction());
  }
  auto c = (*pool)->get();  // the same connection, most recently returned
  EXPECT_FALSE((*c)->in_transaction());
  auto st = (*c)->prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(st && st->step().value());
  EXPECT_EQ(st->int64(0), 0);
}

TEST(Pool, CreationTimesOutWithTheLastSetUpError) {
  velmoran::test::TempDir dir;
  auto settings = fast();
  // Set-up fails on each attempt, so create can end only by timing out; 600 ms keeps that wait
  // short.
  settings.connection_timeout = std::chrono::milliseconds(600);
  auto pool = Pool::create(
      opener_for((dir / "p.db").string()),
      [](db::Connection&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("file is not a database"));
      },
      settings);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().text, "timed out waiting for connection: file is not a database");
}

TEST(DatabaseState, AccessPatternLockedBrokenAndUnlocked) {
  db::DatabaseState state;
  auto body = [](db::PooledConnection& c) -> Result<int> { return c ? 1 : 0; };
  // Without a pool the body is refused with an error, while is_initialized answers a plain false.
  EXPECT_EQ(state.with_connection(body).error(), AppError::database_not_initialized());
  EXPECT_EQ(state.is_initialized().value(), false);

  velmoran::test::TempDir dir;
  auto pool = Pool::create(opener_for((dir / "p.db").string()),
                           [](db::Connection&) -> std::expected<void, std::string> { return {}; });
  ASSERT_TRUE(pool);
  ASSERT_TRUE(state.store(*pool));
  EXPECT_EQ(state.with_connection(body).value(), 1);
  EXPECT_TRUE(state.is_initialized().value());

  // A body that dies holding the lock leaves it broken for everyone after it.
  auto thrower = [](db::PooledConnection&) -> Result<int> { throw std::runtime_error("boom"); };
  EXPECT_EQ(state.with_connection(thrower).error().kind(), AppError::Kind::Internal);
  EXPECT_EQ(state.with_connection(body).error(), AppError::database_lock_failed());
  EXPECT_EQ(state.is_initialized().error(), AppError::database_lock_failed());
  EXPECT_EQ(state.clear().error(), AppError::database_lock_failed());
  // The test still holds the pool, so it can see that unwinding from the exception returned the
  // borrowed connection.
  EXPECT_EQ((*pool)->state().idle, 15u) << "the connection went back";
}

TEST(DatabaseState, FilesAreCopiedOnlyWhileNoBodyRuns) {
  velmoran::test::TempDir dir;
  auto pool = Pool::create(opener_for((dir / "p.db").string()),
                           [](db::Connection&) -> std::expected<void, std::string> { return {}; });
  ASSERT_TRUE(pool);
  db::DatabaseState state;
  ASSERT_TRUE(state.store(*pool));

  std::atomic<bool> body_running{false}, body_done{false};
  std::thread writer([&] {
    (void)state.with_connection([&](db::PooledConnection&) -> Result<int> {
      body_running = true;
      // Go on only once the copy has begun: it holds the key-file lock and waits for this body.
      while (db::key_file_lock().try_lock()) {
        // Getting the lock means the copy has not begun. It must be given up at once, or the
        // copying thread could never take it.
        db::key_file_lock().unlock();
        std::this_thread::yield();
      }
      body_done = true;
      return 0;
    });
  });
  while (!body_running) std::this_thread::yield();
  // Reads true only if the callback waited for the body, which sets body_done after it has seen
  // the key-file lock taken.
  const bool done_when_copying = state.with_files_quiesced([&] { return body_done.load(); });
  writer.join();
  EXPECT_TRUE(done_when_copying);
  // The key-file lock is held while copying: a lifecycle command would wait.
  EXPECT_TRUE(state.with_files_quiesced([] {
    bool taken = false;
    // Another thread has to ask, since a try_lock by the thread that already owns the lock would
    // prove nothing.
    std::thread other([&] {
      taken = db::key_file_lock().try_lock();
      if (taken) db::key_file_lock().unlock();
    });
    other.join();
    return !taken;
  }));
}
