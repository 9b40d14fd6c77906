/*
 * Builds a temporary installation with a connection pool on a newly keyed database, and gives
 * tests ways to inspect what is left behind. Store puts the pool into its state, and exec borrows
 * a connection from there. entries_of copies archive contents into plain values that stay valid
 * once the archive is closed, and LogCapture redirects log lines into memory for as long as it
 * exists.
 */
#pragma once
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/keys.hpp"
#include "db/database_state.hpp"
#include "db/unlock.hpp"
#include "host/application.hpp"
#include "host/logging.hpp"
#include "support/temp_dir.hpp"

// An in-process installation with a real encrypted database (HOME and XDG_* below
// a fresh folder), and a reader of ZIP bytes.
namespace diag_test {

namespace fs = std::filesystem;

struct Store {
  velmoran::testing::TempDir dir;
  // Built from dir and used in turn by logs, so the declaration order matters; reverse destruction
  // also lets the state go before the folder it works in.
  velmoran::testing::ScopedHome scoped{dir.path()};
  velmoran::host::Application app;
  velmoran::db::DatabaseState state;
  fs::path logs = scoped.app_data() / "logs";

  Store() {
    fs::create_directories(scoped.app_data());
    velmoran::db::PoolSettings quick;
    quick.max_size = 3;
    quick.min_idle = 1;
    auto pool = velmoran::db::create_pool(scoped.app_data() / "velmoran.db", velmoran::crypto::generate_master_key(), quick);
    if (!pool) throw std::runtime_error(pool.error().to_string());
    (void)state.store(*pool);
  }
  void exec(const std::string& sql) {
    auto r = state.with_connection([&](velmoran::db::PooledConnection& c) -> velmoran::Status {
      if (auto e = c.conn().exec(sql); !e) return std::unexpected(velmoran::from_sql_error(e.error()));
      return {};
    });
    // ASSERT_TRUE needs a function returning void and leaves only exec, so the calling test runs
    // on after a failed statement.
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }
};

struct Entry {
  std::string name;
  std::string data;
  std::uint16_t method = 0;
  std::uint8_t opsys = 0;
  std::uint32_t attributes = 0;
  std::time_t mtime = 0;
};

// Every entry of a ZIP held in memory; empty when it does not open.
inline std::vector<Entry> entries_of(const std::string& bytes) {
  std::vector<Entry> out;
  zip_error_t ze;
  zip_error_init(&ze);
  // The 0 keeps ownership of the buffer with the caller, so bytes must outlive the archive opened
  // on it.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze) : nullptr;
  zip_error_fini(&ze);
  if (za == nullptr) {
    // Only a successful open takes over the source; after a failed one it still has to be freed
    // here.
    if (src) zip_source_free(src);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    const auto u = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(za, u, 0, &st);
    Entry e{st.name, {}, st.comp_method, 0, 0, st.mtime};
    zip_file_get_external_attributes(za, u, 0, &e.opsys, &e.attributes);
    zip_file_t* f = zip_fopen_index(za, u, 0);
    char buf[4096];
    zip_int64_t n;
    while (f && (n = zip_fread(f, buf, sizeof buf)) > 0) e.data.append(buf, static_cast<std::size_t>(n));
    if (f) zip_fclose(f);
    out.push_back(std::move(e));
  }
  zip_discard(za);
  return out;
}

inline std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Collects log lines written while it lives.
struct LogCapture {
  std::mutex mu;
  std::vector<std::string> lines;
  LogCapture() {
    velmoran::log::set_stdout_enabled(false);
    velmoran::log::set_test_sink([this](const std::string& l) {
      std::lock_guard lock(mu);
      lines.push_back(l);
    });
  }
  ~LogCapture() {
    // The sink holds this object's address, so it is detached before lines and mu are destroyed.
    velmoran::log::set_test_sink(nullptr);
    velmoran::log::set_stdout_enabled(true);
  }
  std::string all() {
    std::lock_guard lock(mu);
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
};

}  // namespace diag_test
