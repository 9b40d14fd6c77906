#pragma once
#include "helpers/log_capture.hpp"
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "maintenance/backup_fixture.hpp"
#include "crypto/keys.hpp"
#include "db/database_state.hpp"
#include "db/unlock.hpp"
#include "host/application.hpp"
#include "host/logging.hpp"
#include "helpers/temp_dir.hpp"

// An in-process installation with a real encrypted database (HOME and XDG_* below
// a fresh folder), and a reader of ZIP bytes.
namespace diag_test {

namespace fs = std::filesystem;

struct Store {
  velmoran::test::TempDir dir;
  velmoran::test::ScopedHome scoped{dir.path()};
  velmoran::host::Application app;
  velmoran::db::DatabaseState state;
  fs::path logs = scoped.app_data() / "logs";

  Store() {
    fs::create_directories(scoped.app_data());
    velmoran::db::PoolSettings quick;
    quick.max_size = 3;
    quick.min_idle = 1;
    auto pool =
        velmoran::db::create_pool(scoped.app_data() / "velmoran.db", velmoran::crypto::generate_master_key(), quick);
    if (!pool) throw std::runtime_error(pool.error().to_string());
    (void)state.store(*pool);
  }
  void exec(const std::string& sql) {
    auto r = state.with_connection([&](velmoran::db::PooledConnection& c) -> velmoran::Status {
      if (auto e = c.conn().exec(sql); !e) return std::unexpected(velmoran::from_sql_error(e.error()));
      return {};
    });
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }
};

using Entry = backup_test::EntryInfo;

// Every entry of a ZIP held in memory, read as a file; empty when it does not open.
inline std::vector<Entry> entries_of(const std::string& bytes) {
  velmoran::test::TempDir dir;
  velmoran::test::write_file(dir / "archive.zip", bytes);
  return backup_test::read_zip(dir / "archive.zip");
}

inline std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

using LogCapture = velmoran::test::LogCapture;

}  // namespace diag_test
