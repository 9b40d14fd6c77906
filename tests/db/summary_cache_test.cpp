// Summaries remembered beside the pool, on a real encrypted store: what a write
// must make be read anew and what it must leave, and the screens' commands
// answering from memory (the statements the connection runs show it).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "commands/dashboard/dashboard.hpp"
#include "commands/sitzungen/sitzungen.hpp"
#include "crypto/keys.hpp"
#include "db/database_state.hpp"
#include "db/remembered.hpp"
#include "db/unlock.hpp"
#include "helpers/temp_dir.hpp"

using namespace velmoran;

namespace {

// An unlocked store of one patient, on a pool of `connections`.
struct UnlockedStore {
  test::TempDir dir;
  std::filesystem::path path = dir / "velmoran.db";
  std::string master_key = crypto::generate_master_key();
  std::shared_ptr<db::Pool> pool;
  db::DatabaseState state;

  explicit UnlockedStore(std::size_t connections = 3) {
    db::PoolSettings settings;
    settings.max_size = settings.min_idle = connections;
    auto created = db::create_pool(path, master_key, settings);
    if (!created) throw std::runtime_error(created.error().to_string());
    pool = *created;
    (void)state.store(pool);
    exec(
        "INSERT INTO patients (id, name, geburtsdatum, strasse, plz, ort) "
        "VALUES (1, 'Anna Berg', '1980-01-01', 'Weg 1', '70173', 'Stuttgart')");
  }
  void exec(const std::string& sql) {
    auto r = state.with_connection([&](db::PooledConnection& c) -> Status {
      if (auto e = c.conn().exec(sql); !e) return std::unexpected(from_sql_error(e.error()));
      return {};
    });
    if (!r) throw std::runtime_error(sql + ": " + r.error().to_string());
  }
  // Read past any cache.
  std::int64_t patients() {
    return state
        .with_connection([](db::PooledConnection& c) { return db::count(c.conn(), "SELECT COUNT(*) FROM patients"); })
        .value();
  }
};

// Patients counted by name, and a table read whole (every column of it).
constexpr std::string_view kNamed = "SELECT COUNT(*) FROM patients WHERE name != ''";
constexpr std::string_view kWhole = "SELECT COUNT(*) FROM (SELECT * FROM goa_tarife)";
// The same read with one column more in its statement, and no list of it anywhere.
constexpr std::string_view kNamedWithPhone = "SELECT COUNT(*) FROM patients WHERE name != '' AND telefon IS NULL";

// What a read depends on is what its statements read: a write is read anew where it
// touches a column or the rows of a table they read, and kept elsewhere.
TEST(SummaryCache, KeptUntilACommitTouchesWhatItsStatementsRead) {
  struct Case {
    const char* write;
    std::string sql;
    bool read_anew;             // by the read of names and of a table whole
    bool read_anew_with_phone;  // by the one that also reads the phone number
  };
  const std::vector<Case> cases = {
      {"a phone number", "UPDATE patients SET telefon = '0711 1' WHERE id = 1", false, true},
      {"a table it does not read", "INSERT INTO app_settings (key, value) VALUES ('k', 'v')", false, false},
      {"a column read, saved as it was", "UPDATE patients SET name = name, geburtsdatum = '1980-01-02' WHERE id = 1",
       false, false},
      {"a change rolled back", "UPDATE patients SET name = 'X'; ROLLBACK", false, false},
      {"a name", "UPDATE patients SET name = 'Anna Kern' WHERE id = 1", true, true},
      {"a patient added",
       "INSERT INTO patients (name, geburtsdatum, strasse, plz, ort) VALUES ('Otto Zeh', '1970-02-02', 'A', '1', 'B')",
       true, true},
      {"any column of a table read whole", "UPDATE goa_tarife SET beschreibung = 'x' WHERE id = 1", true, false},
      // Without a row hook SQLite would empty the table in one step.
      {"a table emptied", "DELETE FROM goa_tarife", true, false},
  };
  UnlockedStore store;
  db::Remembered<int, std::int64_t> cache(2), with_phone;
  int reads = 0, phone_reads = 0;
  auto ask = [&](int key) {
    return store.state
        .with_connection([&](db::PooledConnection& c) {
          return cache.get(c, key, [&](db::Connection& conn) -> Result<std::int64_t> {
            ++reads;
            if (auto whole = db::count(conn, kWhole); !whole) return whole;
            return db::count(conn, kNamed);
          });
        })
        .value();
  };
  auto ask_with_phone = [&] {
    return store.state
        .with_connection([&](db::PooledConnection& c) {
          return with_phone.get(c, 0, [&](db::Connection& conn) {
            ++phone_reads;
            return db::count(conn, kNamedWithPhone);
          });
        })
        .value();
  };
  for (const auto& c : cases) {
    ask(1);
    ask_with_phone();
    reads = phone_reads = 0;
    EXPECT_EQ(ask(1), ask(1)) << c.write;
    ask_with_phone();
    EXPECT_EQ(reads + phone_reads, 0) << c.write << ": asked again";
    store.exec(c.sql);
    const auto after = ask(1);
    ask_with_phone();
    EXPECT_EQ(reads, c.read_anew ? 1 : 0) << c.write;
    EXPECT_EQ(phone_reads, c.read_anew_with_phone ? 1 : 0) << c.write;
    EXPECT_EQ(after, store.patients()) << c.write;
  }

  // Two keys side by side; the connection's own uncommitted write is never remembered.
  ask(1);
  ask(2);
  reads = 0;
  ask(1);
  ask(2);
  EXPECT_EQ(reads, 0);
  const auto before = ask(1);
  (void)store.state.with_connection([&](db::PooledConnection& c) -> Status {
    EXPECT_TRUE(
        c.conn().exec("INSERT INTO patients (name, geburtsdatum, strasse, plz, ort) "
                      "VALUES ('Eva Roth', '1990-03-03', 'A', '1', 'B')"));
    EXPECT_EQ(cache.get(c, 1, [&](db::Connection& conn) { return db::count(conn, kNamed); }).value(), before + 1);
    EXPECT_TRUE(c.conn().exec("ROLLBACK"));
    return {};
  });
  EXPECT_EQ(ask(1), before);
}

// What the pool cannot see: a commit by a connection of its own that it did not
// open, and a connection whose data_version the summary was not read against.
TEST(SummaryCache, ReadAnewAfterAnOutsideWriteOrOnAnotherConnection) {
  UnlockedStore store;
  db::Remembered<int, std::int64_t> cache;
  int reads = 0;
  auto ask = [&] {
    return store.state.with_connection([&](db::PooledConnection& c) {
      return cache.get(c, 0, [&](db::Connection& conn) {
        ++reads;
        return db::count(conn, kNamed);
      });
    });
  };
  ASSERT_TRUE(ask());
  {
    auto outside = db::Connection::open(store.path).value();
    ASSERT_TRUE(db::init_connection(outside, store.master_key));
    ASSERT_TRUE(outside.exec("UPDATE patients SET telefon = '0711 2' WHERE id = 1"));
  }
  ASSERT_TRUE(ask());
  EXPECT_EQ(reads, 2);
  {
    auto held = store.pool->get();  // the connection the last read used: the next body gets another
    ASSERT_TRUE(held);
    ASSERT_TRUE(ask());
    EXPECT_EQ(reads, 3);
  }
}

// The statements a connection runs, as SQLite prepared them.
int note_statement(unsigned, void* list, void* stmt, void*) {
  static_cast<std::vector<std::string>*>(list)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

bool any_reads(const std::vector<std::string>& statements, std::string_view what) {
  return std::ranges::any_of(statements, [&](const std::string& s) { return s.find(what) != std::string::npos; });
}

// The screens' commands on a pool of one connection, whose statements are traced.
TEST(SummaryCache, TheScreensAnswerFromMemoryUntilTheirDataChanges) {
  UnlockedStore store(1);
  std::vector<std::string> statements;
  {
    auto only = store.pool->get();
    ASSERT_TRUE(only);
    sqlite3_trace_v2(only->get(), SQLITE_TRACE_STMT, &note_statement, &statements);
  }
  store.exec("INSERT INTO therapien (id, patient_id, start_datum, status) VALUES (1, 1, '2024-01-01', 'laufend')");
  store.exec("INSERT INTO termine (id, datum, uhrzeit) VALUES (1, '2024-05-01', '09:00')");
  store.exec("INSERT INTO sitzungen (termin_id, therapie_id, goa_code) VALUES (1, 1, '870')");

  const std::string day = "2024-05-01";
  auto summary = [&] { return commands::dashboard::get_dashboard_summary(store.state, day).value(); };
  auto page = [&](const std::string& dokumentation, std::int64_t offset) {
    return commands::sitzungen::get_sitzungen_seite(store.state, "alle", dokumentation, std::nullopt, day, offset, 50)
        .value();
  };
  const auto first = summary();
  EXPECT_EQ(page("ohne", 0).gesamt, 1);
  statements.clear();
  EXPECT_EQ(summary().patienten_count, first.patienten_count);
  EXPECT_EQ(page("ohne", 50).gesamt, 1);
  EXPECT_FALSE(any_reads(statements, "FROM patients")) << "the summary was read again";
  EXPECT_FALSE(any_reads(statements, "SELECT COUNT(*)")) << "the sessions were counted again";
  EXPECT_TRUE(any_reads(statements, "LIMIT ?3 OFFSET ?4")) << "the page's rows are read";

  store.exec("UPDATE patients SET telefon = '0711 3' WHERE id = 1");
  statements.clear();
  summary();
  page("ohne", 0);
  EXPECT_FALSE(any_reads(statements, "FROM patients"));
  EXPECT_FALSE(any_reads(statements, "SELECT COUNT(*)"));

  // Documented: the sessions page's count changes, the summary does not count it.
  store.exec("UPDATE sitzungen SET dokumentation = 'Erstgespräch'");
  statements.clear();
  summary();
  EXPECT_FALSE(any_reads(statements, "FROM patients"));
  EXPECT_EQ(page("ohne", 0).gesamt, 0);
  EXPECT_TRUE(any_reads(statements, "SELECT COUNT(*)"));
  store.exec("UPDATE patients SET name = 'Anna Kern' WHERE id = 1");
  EXPECT_EQ(summary().termin_sitzungen.at(0).patient_name, "Anna Kern");
}

}  // namespace
