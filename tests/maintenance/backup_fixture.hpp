#pragma once
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/backup/backup.hpp"
#include "crypto/keys.hpp"
#include "db/database_state.hpp"
#include "db/migrations.hpp"
#include "db/unlock.hpp"
#include "json/secret.hpp"
#include "host/application.hpp"
#include "host/paths.hpp"
#include "helpers/temp_dir.hpp"

// Real ZIP files for the backup tests: libzip for ordinary archives, and a
// hand-written writer for what libzip will not produce (zstd entries, wrong
// sizes or checksums, odd names).
namespace backup_test {

struct RawEntry {
  std::string name;
  std::string payload;       // bytes as stored (already compressed for method 93)
  std::uint16_t method = 0;  // 0 stored, 93 zstd
  std::uint32_t crc = 0;
  std::uint32_t size = 0;        // uncompressed size as declared
  std::uint16_t flags = 0;       // bit 0: encrypted
  std::uint32_t mode = 0100644;  // Unix type and permissions
};

inline std::uint32_t crc_of(const std::string& s) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

inline RawEntry stored(std::string name, std::string data) {
  RawEntry e{std::move(name), data, 0, crc_of(data), static_cast<std::uint32_t>(data.size()), 0};
  return e;
}

inline void write_raw_zip(const std::filesystem::path& path, const std::vector<RawEntry>& entries) {
  std::string out, cd;
  auto u16 = [](std::string& s, unsigned v) { s.push_back(char(v & 0xff)), s.push_back(char((v >> 8) & 0xff)); };
  auto u32 = [&](std::string& s, std::uint32_t v) { u16(s, v & 0xffff), u16(s, v >> 16); };
  for (const auto& e : entries) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    for (std::string* s : {&out, &cd}) {
      const bool central = s == &cd;
      u32(*s, central ? 0x02014b50 : 0x04034b50);
      if (central) u16(*s, 0x031E);
      u16(*s, 20), u16(*s, e.flags), u16(*s, e.method), u16(*s, 0), u16(*s, (1 << 5) | 1 | (46 << 9));
      u32(*s, e.crc), u32(*s, static_cast<std::uint32_t>(e.payload.size())), u32(*s, e.size);
      u16(*s, static_cast<unsigned>(e.name.size())), u16(*s, 0);
      if (central) u16(*s, 0), u16(*s, 0), u16(*s, 0), u32(*s, e.mode << 16), u32(*s, offset);
      *s += e.name;
    }
    out += e.payload;
  }
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += cd;
  u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, static_cast<unsigned>(entries.size())),
      u16(out, static_cast<unsigned>(entries.size())), u32(out, static_cast<std::uint32_t>(cd.size())),
      u32(out, cd_offset), u16(out, 0);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

struct EntryInfo {
  std::string name;
  std::string data;
  std::uint16_t method = 0;
  std::uint32_t attributes = 0;
  std::uint8_t opsys = 0;
  std::time_t mtime = 0;
};

// Reads every entry with libzip (method, attributes, unpacked bytes).
inline std::vector<EntryInfo> read_zip(const std::filesystem::path& path, std::string* comment = nullptr) {
  std::vector<EntryInfo> out;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (za == nullptr) return out;
  if (comment) {
    int len = 0;
    const char* c = zip_get_archive_comment(za, &len, 0);
    *comment = c ? std::string(c, static_cast<std::size_t>(len)) : "";
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    EntryInfo e{st.name, {}, st.comp_method, 0, 0, st.mtime};
    zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &e.opsys, &e.attributes);
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    char buf[4096];
    zip_int64_t n;
    while (f && (n = zip_fread(f, buf, sizeof buf)) > 0) e.data.append(buf, static_cast<std::size_t>(n));
    if (f) zip_fclose(f);
    out.push_back(std::move(e));
  }
  zip_discard(za);
  return out;
}

inline RawEntry zstd_entry(std::string name, const std::string& data) {
  std::string c(ZSTD_compressBound(data.size()), '\0');
  c.resize(ZSTD_compress(c.data(), c.size(), data.data(), data.size(), 3));
  return RawEntry{std::move(name), c, 93, crc_of(data), static_cast<std::uint32_t>(data.size()), 0};
}

// Store files are at least two whole 4096-byte pages of bytes that do not
// compress (as encrypted pages); a restore refuses anything else. The text, a
// NUL, then the same filler every time.
inline std::string paged(std::string s) {
  const std::size_t size = std::max<std::size_t>(2, s.size() / 4096 + 1) * 4096;
  s.push_back('\0');
  for (std::uint32_t x = 2463534242u; s.size() < size;) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s.push_back(static_cast<char>(x));
  }
  return s;
}

// A whole set of real store files, as a restore checks them before it replaces
// anything: password.key opens with kSetPassword, the database with the key it
// holds, and the database keeps the digest of its recovery.key as the program's
// stores do, at this version's schema. `label` is a row of the database's table
// probe; made once per label.
struct RealSet {
  std::string db, password_key, recovery_key;
  std::string recovery_code;
};
inline constexpr const char* kSetPassword = "sicherung-geheim-1";

inline const RealSet& real_set(const std::string& label) {
  static std::map<std::string, RealSet> made;
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (auto it = made.find(label); it != made.end()) return it->second;
  velmoran::test::TempDir dir;
  const auto pw = dir.path() / "password.key", rc = dir.path() / "recovery.key", db = dir.path() / "velmoran.db";
  auto keys = velmoran::crypto::create_key_files(pw, rc, kSetPassword);
  if (!keys) throw std::runtime_error("key files: " + keys.error().to_string());
  {
    (void)velmoran::host::paths::create_private_file(db);
    auto conn = velmoran::db::Connection::open(db);
    auto digest = velmoran::crypto::file_digest(rc);
    if (!conn || !digest || !velmoran::db::init_connection(*conn, keys->master_key) ||
        !velmoran::db::to_latest(*conn) ||
        !conn->exec("CREATE TABLE probe(x TEXT); INSERT INTO probe VALUES ('" + label +
                    "'); INSERT INTO app_settings (key, value) VALUES ('recovery_key_sha256', '" + *digest + "')"))
      throw std::runtime_error("database of the set " + label);
  }
  using velmoran::test::read_file;
  return made[label] = RealSet{read_file(db), read_file(pw), read_file(rc), keys->recovery_code};
}

// The one row of a real set's database, read through its own key files.
inline std::string label_of(const std::string& db, const std::string& password_key) {
  velmoran::test::TempDir dir;
  velmoran::test::write_file(dir.path() / "velmoran.db", db);
  velmoran::test::write_file(dir.path() / "password.key", password_key);
  auto key = velmoran::crypto::read_master_key(dir.path() / "password.key", kSetPassword);
  if (!key) return "(no key)";
  auto conn = velmoran::db::Connection::open(dir.path() / "velmoran.db");
  if (!conn || !velmoran::db::init_connection(*conn, *key)) return "(no database)";
  auto stmt = conn->prepare("SELECT x FROM probe");
  if (!stmt || !stmt->expect_row()) return "(no row)";
  return stmt->text(0);
}

inline std::vector<RawEntry> good_entries() {
  const RealSet& set = real_set("restored database");
  return {stored("velmoran.db", set.db), stored("password.key", set.password_key),
          stored("recovery.key", set.recovery_key)};
}

inline std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir, const std::string& prefix) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  return out;
}

inline std::string call(const std::string& name, const nlohmann::json& args) {
  return nlohmann::json::array({name, args}).dump();
}

// An in-process installation (HOME and XDG_* below a fresh folder) with stand-in
// store files: the backup code copies them byte for byte and never opens them.
struct Home {
  velmoran::test::TempDir dir;
  velmoran::test::ScopedHome scoped{dir.path()};
  velmoran::host::Application app;
  velmoran::db::DatabaseState state;
  std::filesystem::path data = scoped.app_data();
  std::filesystem::path backups = dir.path() / "Documents/Velmoran/Backups";

  Home() {
    std::filesystem::create_directories(data);
    set_live(real_set("live database"));
  }
  void set_live(const RealSet& set) const {
    velmoran::test::write_file(data / "velmoran.db", set.db);
    velmoran::test::write_file(data / "password.key", set.password_key);
    velmoran::test::write_file(data / "recovery.key", set.recovery_key);
  }
  void set_live(const std::string& db, const std::string& pw, const std::string& rc) const {
    velmoran::test::write_file(data / "velmoran.db", paged(db));
    velmoran::test::write_file(data / "password.key", paged(pw));
    velmoran::test::write_file(data / "recovery.key", paged(rc));
  }
  bool live_is(const std::string& db, const std::string& pw, const std::string& rc) const {
    using velmoran::test::read_file;
    return read_file(data / "velmoran.db") == paged(db) && read_file(data / "password.key") == paged(pw) &&
           read_file(data / "recovery.key") == paged(rc);
  }
  bool live_is(const RealSet& set) const {
    using velmoran::test::read_file;
    return read_file(data / "velmoran.db") == set.db && read_file(data / "password.key") == set.password_key &&
           read_file(data / "recovery.key") == set.recovery_key;
  }
  // A restore records itself in the database it brings back: that set's key files
  // byte for byte, and its database by its row.
  bool live_holds(const RealSet& set) const {
    using velmoran::test::read_file;
    return read_file(data / "password.key") == set.password_key &&
           read_file(data / "recovery.key") == set.recovery_key &&
           label_of(read_file(data / "velmoran.db"), set.password_key) == label_of(set.db, set.password_key);
  }
  bool live_unchanged() const { return live_is(real_set("live database")); }
  bool live_restored() const { return live_holds(real_set("restored database")); }
  velmoran::Result<std::string> restore(const std::filesystem::path& p) {
    return velmoran::commands::backup::restore_backup(app, state, p.string(), velmoran::json::SecretText(kSetPassword));
  }
  std::filesystem::path zip(const std::string& name, const std::vector<RawEntry>& entries) const {
    const auto p = dir.path() / name;
    write_raw_zip(p, entries);
    return p;
  }
};

// Names both test files use.
namespace names {
namespace fs = std::filesystem;
namespace bk = velmoran::commands::backup;
using velmoran::AppError;
using velmoran::test::read_file;
using velmoran::test::write_file;
}  // namespace names

}  // namespace backup_test
