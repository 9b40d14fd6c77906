#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <sqlite3.h>
#include <zstd.h>

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/backup/archive.hpp"
#include "commands/backup/backup.hpp"
#include "crypto/keys.hpp"
#include "db/kdf.hpp"
#include "db/migrations.hpp"
#include "db/restored_numbers.hpp"
#include "db/unlock.hpp"
#include "host/atomic_file.hpp"
#include "host/clock.hpp"
#include "host/fault_seam.hpp"
#include "host/logging.hpp"
#include "json/secret.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace velmoran::commands::backup {

namespace {

constexpr off_t kStorePageSize = 4096;  // the cipher's page size for the database and both key files
// Encrypted pages do not compress: an archive whose entries unpack to more than
// this many times its own size is no backup of this program.
constexpr std::uint64_t kMaxInflation = 20;
constexpr zip_uint16_t kMethodZstd = 93;  // not known to this libzip: read raw and decode here
constexpr const char* kSafetyBackupFailed =
    "Die Wiederherstellung wurde abgebrochen: Die Sicherheitskopie der aktuellen Daten konnte nicht erstellt werden. "
    "Es wurde nichts verändert.";
constexpr std::array<const char*, 3> kJournalFiles = {"velmoran.db-journal", "velmoran.db-wal", "velmoran.db-shm"};

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct DStreamFree {
  void operator()(ZSTD_DStream* d) const { ZSTD_freeDStream(d); }
};

// Either nothing to report, an entry that counts as missing, or a copy failure.
enum class Extract { Ok, Missing, Failed };

struct OutFile {
  int fd = -1;
  ~OutFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Appends `n` bytes to the extracted file, refusing more than the entry declares.
Status put(OutFile& out, const char* p, std::size_t n, std::uint64_t& written, std::uint64_t declared, uLong& crc,
           const char* name) {
  if (written + n > declared)
    return std::unexpected(from_io_error(std::string("Backup entry ") + name + " holds more data than it declares"));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
  written += n;
  while (n > 0) {
    const ssize_t w = ::write(out.fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_io_error(last_error()));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// Unpacks one entry into `dest` through a fixed buffer. Size and checksum must
// match the directory, so a damaged or padded entry never reaches the live files.
Result<Extract> extract_entry(zip_t* za, const char* name, const fs::path& dest) {
  const zip_int64_t idx = zip_name_locate(za, name, 0);
  if (idx < 0) return Extract::Missing;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) != 0) return Extract::Missing;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return Extract::Missing;
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC) || !(st.valid & ZIP_STAT_COMP_METHOD))
    return Extract::Missing;
  // A link or device entry would become a live file that is no store at all.
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, &opsys, &attributes) == 0 &&
      opsys == ZIP_OPSYS_UNIX) {
    const auto type = static_cast<mode_t>((attributes >> 16) & S_IFMT);
    if (type != 0 && type != S_IFREG)
      return std::unexpected(
          AppError::validation(std::string("Der Eintrag ") + name + " der Sicherung ist keine gewöhnliche Datei"));
  }
  if (st.size > kMaxEntrySize)
    return std::unexpected(from_io_error(std::string("Backup entry ") + name + " is too large"));

  const bool zstd = st.comp_method == kMethodZstd;
  std::unique_ptr<zip_file_t, ZipFileCloser> in(
      zip_fopen_index(za, static_cast<zip_uint64_t>(idx), zstd ? ZIP_FL_COMPRESSED : 0));
  if (!in) return Extract::Missing;
  std::unique_ptr<ZSTD_DStream, DStreamFree> ds;
  if (zstd) {
    ds.reset(ZSTD_createDStream());
    if (!ds || ZSTD_isError(ZSTD_initDStream(ds.get()))) return Extract::Missing;
  }

  OutFile out;
  out.fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) return std::unexpected(from_io_error(last_error()));

  std::uint64_t written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  static thread_local char buf[1 << 16];
  static thread_local char dec[1 << 17];
  size_t zstd_left = 1;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buf, sizeof buf);
    if (n < 0)
      return std::unexpected(
          from_io_error(std::string("Cannot read backup entry ") + name + ": " + zip_file_strerror(in.get())));
    if (n == 0) break;
    if (!zstd) {
      if (auto r = put(out, buf, static_cast<std::size_t>(n), written, st.size, crc, name); !r)
        return std::unexpected(r.error());
      continue;
    }
    // Call again while input is left or the output buffer came back full.
    ZSTD_inBuffer zin{buf, static_cast<size_t>(n), 0};
    ZSTD_outBuffer zout{};
    do {
      zout = {dec, sizeof dec, 0};
      zstd_left = ZSTD_decompressStream(ds.get(), &zout, &zin);
      if (ZSTD_isError(zstd_left))
        return std::unexpected(
            from_io_error(std::string("Cannot decode backup entry ") + name + ": " + ZSTD_getErrorName(zstd_left)));
      if (auto r = put(out, dec, zout.pos, written, st.size, crc, name); !r) return std::unexpected(r.error());
    } while (zin.pos < zin.size || (zout.pos == zout.size && zstd_left != 0));
  }
  if (zstd && zstd_left != 0)
    return std::unexpected(from_io_error(std::string("Backup entry ") + name + " is truncated"));
  if (written != st.size || crc != st.crc)
    return std::unexpected(from_io_error(std::string("Backup entry ") + name + " is damaged"));
  if (::fsync(out.fd) != 0) return std::unexpected(from_io_error(last_error()));
  if (::close(out.fd) != 0) {
    out.fd = -1;
    return std::unexpected(from_io_error(last_error()));
  }
  out.fd = -1;
  return Extract::Ok;
}

void remove_quietly(const fs::path& p) {
  std::error_code ignore;
  fs::remove_all(p, ignore);
}

// Renames `from` over `to`; what it replaced is kept (hard link) so that a later
// failure can put the old set back: database and key files never end up mixed.
class Swap {
 public:
  explicit Swap(fs::path aside_dir) : aside_(std::move(aside_dir)) {}
  Status move_aside(const fs::path& live) {
    if (::access(live.c_str(), F_OK) != 0) return {};
    const fs::path kept = aside_ / (live.filename().native() + ".old");
    if (::rename(live.c_str(), kept.c_str()) != 0) return std::unexpected(from_io_error(last_error()));
    done_.push_back({live, kept, false});
    return {};
  }
  Status replace(const fs::path& from, const fs::path& live) {
    const fs::path kept = aside_ / (live.filename().native() + ".old");
    const bool had = ::access(live.c_str(), F_OK) == 0;
    if (had && ::link(live.c_str(), kept.c_str()) != 0) {
      std::error_code ec;  // a file system without hard links: keep a copy instead
      fs::copy_file(live, kept, ec);
      if (ec) return std::unexpected(from_io_error(ec));
    }
    if (auto r = host::replace_with(from, live); !r) return std::unexpected(from_io_error(r.error()));
    done_.push_back({live, had ? kept : fs::path(), true});
    return {};
  }
  // Whether every step was undone.
  bool roll_back() {
    bool whole = true;
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
      if (!it->kept.empty())
        whole = ::rename(it->kept.c_str(), it->live.c_str()) == 0 && whole;
      else if (it->replaced)
        whole = ::unlink(it->live.c_str()) == 0 && whole;
    }
    done_.clear();
    return whole;
  }

 private:
  struct Step {
    fs::path live, kept;
    bool replaced;
  };
  fs::path aside_;
  std::vector<Step> done_;
};

constexpr const char* kNothingChanged = " Es wurde nichts verändert.";

AppError refused(const std::string& why) { return AppError::validation(why + kNothingChanged); }

// The temporary folder of one restore, made empty at the start. It goes when the
// restore ends, unless a swap that could not be undone still needs what it holds
// (the next start finishes that swap from it).
class RestoreTemp {
 public:
  static Result<RestoreTemp> make(const fs::path& data) {
    RestoreTemp t(data / ".restore_temp");
    std::error_code ec;
    fs::remove_all(t.path_, ec);
    if (!ec) fs::create_directories(t.path_, ec);
    if (ec) {
      t.path_.clear();
      return std::unexpected(from_io_error(ec));
    }
    return t;
  }
  RestoreTemp(RestoreTemp&& o) noexcept : path_(std::exchange(o.path_, {})), kept_(o.kept_) {}
  RestoreTemp& operator=(RestoreTemp&&) = delete;
  ~RestoreTemp() {
    if (!path_.empty() && !kept_) remove_quietly(path_);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const char* name) const { return path_ / name; }
  void keep() { kept_ = true; }

 private:
  explicit RestoreTemp(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
  bool kept_ = false;
};

struct OpenArchive {
  std::unique_ptr<zip_t, ZipCloser> zip;
  std::uint64_t size = 0;  // of the archive file
};

// Steps 1 and 2 and the archive's own checks: it exists, is named .zip and is a
// regular file (a FIFO or device would block the restore and the exit waiting for it).
Status check_archive_path(const fs::path& archive) {
  struct stat ast {};
  if (::stat(archive.c_str(), &ast) != 0) return std::unexpected(AppError::file_system("Backup file does not exist"));
  if (archive.extension() != ".zip")
    return std::unexpected(AppError::validation("Only .zip backup files are supported"));
  if (!S_ISREG(ast.st_mode)) return std::unexpected(AppError::validation("Backup file is not a regular file"));
  return {};
}

Result<OpenArchive> open_archive(const fs::path& archive) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(from_io_error(last_error()));
  struct stat fst {};
  if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {  // swapped after the path was checked
    ::close(fd);
    return std::unexpected(AppError::validation("Backup file is not a regular file"));
  }
  int zerr = 0;
  OpenArchive out{std::unique_ptr<zip_t, ZipCloser>(zip_fdopen(fd, ZIP_RDONLY, &zerr)),
                  static_cast<std::uint64_t>(fst.st_size)};
  if (!out.zip) {
    ::close(fd);
    zip_error_t ze;
    zip_error_init_with_code(&ze, zerr);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return std::unexpected(from_zip_error(text));
  }
  return out;
}

// What the directory shows before anything is unpacked: each name once (a reader
// takes the first of two, another program the last), and declared sizes that fit
// the free space and no more than an encrypted store can be packed into.
Status check_directory(const OpenArchive& a, const fs::path& dest) {
  std::set<std::string> names;
  const zip_int64_t n = zip_get_num_entries(a.zip.get(), 0);
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(a.zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name == nullptr) continue;
    if (!names.insert(name).second)
      return std::unexpected(refused(std::string("Die Sicherung enthält den Eintrag ") + text::repair(name) +
                                     " mehrfach und ist deshalb nicht eindeutig."));
  }
  for (const char* name : kStoreFiles) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(a.zip.get(), name, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) declared += st.size;
  }
  if (declared > kMaxInflation * std::max<std::uint64_t>(a.size, 1))
    return std::unexpected(
        refused("Die Einträge der Sicherung wären entpackt mehr als zwanzigmal so groß wie das "
                "Archiv; eine Sicherung dieses Programms lässt sich nicht so stark packen."));
  struct statvfs vfs {};
  if (::statvfs(dest.c_str(), &vfs) == 0 && static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < declared)
    return std::unexpected(refused("Für das Entpacken der Sicherung ist nicht genug freier Speicher vorhanden."));
  return {};
}

// Step 6: the three entries into the temporary folder, each held to its declared
// size (so extraction stops at the bound checked above).
Status extract_all(const OpenArchive& a, const RestoreTemp& tmp) {
  for (const char* name : kStoreFiles) {
    auto r = extract_entry(a.zip.get(), name, tmp / name);
    if (!r) return std::unexpected(r.error());
    if (*r != Extract::Ok) return std::unexpected(AppError::validation(std::string("Backup missing ") + name));
    host::stop_point(std::string("restore-extracted-") + name);
  }
  return {};
}

// Why a file cannot be an encrypted store file, or nothing: an encrypted store is
// at least two whole pages (its schema page and one table) of bytes that look
// random, so it is neither all zeros nor a plain SQLite file.
std::optional<std::string> not_a_store_file(const fs::path& p, off_t size) {
  if (size % kStorePageSize != 0) return "ist keine Datenbankdatei";
  if (size < 2 * kStorePageSize) return "ist kürzer als zwei Datenbankseiten";
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "ist nicht lesbar";
  static constexpr std::string_view kPlainHeader{"SQLite format 3\0", 16};
  static thread_local char buf[1 << 16];
  bool first = true, all_zero = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (first && std::string_view(buf, static_cast<std::size_t>(std::min<ssize_t>(n, 16))) == kPlainHeader) {
      ::close(fd);
      return "ist eine unverschlüsselte SQLite-Datei";
    }
    first = false;
    if (std::any_of(buf, buf + n, [](char c) { return c != 0; })) {
      all_zero = false;
      break;
    }
  }
  ::close(fd);
  if (all_zero) return "enthält nur Nullbytes";
  return std::nullopt;
}

// Step 7 and what can be seen without the password.
Status check_extracted(const RestoreTemp& tmp) {
  for (const char* name : kStoreFiles) {
    struct stat st {};
    if (::stat((tmp / name).c_str(), &st) != 0)
      return std::unexpected(AppError::validation(std::string("Failed to validate extracted file: ") + name));
    if (st.st_size == 0) return std::unexpected(AppError::validation(std::string("Backup file ") + name + " is empty"));
    if (auto why = not_a_store_file(tmp / name, st.st_size))
      return std::unexpected(refused(std::string("Der Eintrag ") + name + " der Sicherung " + *why + "."));
  }
  return {};
}

Result<db::Connection> open_read_only(const fs::path& p, std::string_view secret) {
  auto conn = db::Connection::open(p, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!conn) return std::unexpected(AppError::internal(conn.error().message));
  // Keyed with the key SQLCipher would derive from `secret`, derived here at two
  // thirds of its cost.
  auto raw = db::sqlcipher_raw_key_for_file(p, secret);
  auto k = raw ? conn->key(*raw) : conn->key(secret);
  if (raw) json::wipe(*raw);
  if (!k) return std::unexpected(AppError::internal(k.error().message));
  return std::move(*conn);
}

// The master key a key file holds, read without writing; empty when `secret` does not open it.
std::string master_key_of(const fs::path& key_file, std::string_view secret) {
  std::string key;
  if (auto keys = open_read_only(key_file, secret))
    if (auto stmt = keys->prepare("SELECT masterkey FROM keystore WHERE id = 1"); stmt && stmt->expect_row())
      key = stmt->text(0);
  return key;
}

// The secrets the page gave for the backup: the password valid when it was
// made, its recovery code, or both.
struct BackupSecrets {
  std::string_view password;
  std::string recovery_code;  // as the key file's secret (canonical form)
  ~BackupSecrets() { json::wipe(recovery_code); }
};

// What the check of the extracted set found out.
struct CheckedSet {
  // recovery.key of the backup cannot be proven; the live one holds the same master key and stays.
  bool keep_live_recovery_key = false;
  std::string master_key;                 // of the backup, for recording the restore in it
  std::optional<db::IssuedNumbers> live;  // the live store's, where the backup's master key opened it
  CheckedSet() = default;
  CheckedSet(CheckedSet&& o) noexcept
      : keep_live_recovery_key(o.keep_live_recovery_key), master_key(std::move(o.master_key)), live(std::move(o.live)) {
    json::wipe(o.master_key);
  }
  CheckedSet& operator=(CheckedSet&&) = delete;
  ~CheckedSet() { json::wipe(master_key); }
};

// Whether the live store opens with `master_key` (the user's own older backup),
// and then its invoice numbers. A database file that holds no page yet opens
// with every key, so it counts as another store.
std::optional<db::IssuedNumbers> live_store_with_key(const fs::path& data, const std::string& master_key) {
  struct stat st {};
  if (::stat((data / "velmoran.db").c_str(), &st) != 0 || st.st_size < 2 * kStorePageSize) return std::nullopt;
  auto store = open_read_only(data / "velmoran.db", master_key);
  if (!store) return std::nullopt;
  auto count = store->prepare("SELECT count(*) FROM sqlite_master");
  if (!count || !count->expect_row() || count->int64(0) == 0) return std::nullopt;
  auto issued = db::read_issued_numbers(*store);
  return issued ? std::optional(std::move(*issued)) : db::IssuedNumbers{};
}

// The extracted database opened for writing with the backup's master key.
Result<db::Connection> open_extracted(const fs::path& p, std::string_view master_key) {
  auto conn = db::Connection::open(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return std::unexpected(AppError::internal(conn.error().message));
  std::string page_key = db::derive_page_key(p, master_key);
  auto k = db::init_connection(*conn, page_key);
  json::wipe(page_key);
  if (!k) return std::unexpected(AppError::internal(k.error().message));
  return std::move(*conn);
}

// Every table of this version's schema with its columns, as the migrations lay
// them out in an empty store.
using TableColumns = std::map<std::string, std::set<std::string>>;

db::DbResult<TableColumns> tables_of(db::Connection& c) {
  auto st = c.prepare(
      "SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p "
      "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'");
  if (!st) return std::unexpected(std::move(st.error()));
  TableColumns out;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return out;
    out[st->text(0)].insert(st->text(1));
  }
}

const std::optional<TableColumns>& this_versions_tables() {
  static const std::optional<TableColumns> tables = []() -> std::optional<TableColumns> {
    auto c = db::Connection::open(":memory:");
    if (!c || !db::to_latest(*c)) return std::nullopt;
    auto t = tables_of(*c);
    return t ? std::optional(std::move(*t)) : std::nullopt;
  }();
  return tables;
}

// This version must open and migrate the set before it goes live: a backup of a
// newer version, or one that lacks a table or column, would refuse every unlock
// after it, and a locked store cannot be restored again. Migrates the extracted
// copy (what the next unlock would do), so that the restore can be recorded in it.
Status migrate_extracted(const fs::path& p, std::string_view master_key) {
  static constexpr const char* kDamaged = "Die Datenbank der Sicherung ist beschädigt: ";
  auto conn = open_extracted(p, master_key);
  if (!conn) return std::unexpected(conn.error());
  auto version = db::current_version(*conn);
  if (!version) return std::unexpected(refused(kDamaged + std::string("Ihre Schemaversion ist nicht lesbar.")));
  if (version->kind == db::SchemaVersion::Kind::Outside) {
    if (version->number > 0)
      return std::unexpected(refused(fmt::format(
          "Die Sicherung stammt aus einer neueren Version von Velmoran (Datenbankversion {}; diese Version kennt "
          "die Versionen bis {}) und lässt sich mit dieser Version nicht öffnen. Bitte installieren Sie die neuere "
          "Version, um sie wiederherzustellen.",
          version->number, db::load_migrations().back().number)));
    return std::unexpected(refused(kDamaged + fmt::format("Ihre Schemaversion {} ist ungültig.", version->number)));
  }
  if (auto r = db::to_latest(*conn); !r) {
    log::warn(kTarget, "The backup's database does not migrate: " + r.error().message);
    return std::unexpected(
        refused(kDamaged + std::string("Sie lässt sich nicht auf den Stand dieser Version bringen.")));
  }
  const auto& expected = this_versions_tables();
  if (!expected) return std::unexpected(AppError::internal("The schema of this version could not be built"));
  auto have = tables_of(*conn);
  if (!have) return std::unexpected(refused(kDamaged + std::string("Ihre Tabellen sind nicht lesbar.")));
  for (const auto& [table, columns] : *expected) {
    const auto it = have->find(table);
    if (it == have->end()) return std::unexpected(refused(kDamaged + fmt::format("Ihr fehlt die Tabelle {}.", table)));
    for (const auto& column : columns)
      if (!it->second.contains(column))
        return std::unexpected(refused(kDamaged + fmt::format("Ihrer Tabelle {} fehlt die Spalte {}.", table, column)));
  }
  auto counter = db::unusable_counter(*conn);
  if (!counter) return std::unexpected(refused(kDamaged + std::string("Ihre Rechnungsnummern sind nicht lesbar.")));
  if (*counter)
    return std::unexpected(refused(**counter + "; mit ihm ließen sich keine Rechnungsnummern mehr vergeben."));
  return {};
}

constexpr const char* kCodeNeeded =
    "Die Datei recovery.key dieser Sicherung lässt sich ohne ihren Wiederherstellungscode nicht prüfen (die "
    "Sicherung stammt aus einer älteren Version oder von einer anderen Datenbank). Bitte geben Sie den "
    "Wiederherstellungscode der Sicherung ein, damit er nach der Wiederherstellung weiter gilt.";

// The extracted set must open before anything live is touched: with the
// password through password.key, or with the recovery code through
// recovery.key, and the database with the master key found there, whole. The
// recovery.key that will lie beside it must be one the recovery code opens:
// proven by the code itself, or by the digest its database keeps; a backup from
// before the digest keeps the live recovery.key where it holds the same master
// key, and otherwise needs the code. Only reads.
Result<CheckedSet> check_set_opens(const RestoreTemp& tmp, const fs::path& data, const BackupSecrets& secrets) {
  std::string master_key;
  bool code_proven = false;
  const auto done = [&](auto result) {
    json::wipe(master_key);
    return result;
  };
  if (!secrets.password.empty()) master_key = master_key_of(tmp / "password.key", secrets.password);
  if (!secrets.recovery_code.empty()) {
    std::string by_code = master_key_of(tmp / "recovery.key", secrets.recovery_code);
    code_proven = !by_code.empty() && (master_key.empty() || by_code == master_key);
    if (master_key.empty()) master_key = by_code;
    json::wipe(by_code);
  }
  if (master_key.empty())
    return done(Result<CheckedSet>(
        std::unexpect,
        refused(secrets.recovery_code.empty() ? "Das Passwort öffnet diese Sicherung nicht. Bitte geben Sie das "
                                                "Passwort, das galt, als die Sicherung erstellt wurde, oder ihren "
                                                "Wiederherstellungscode ein."
                                              : "Weder das Passwort noch der Wiederherstellungscode öffnen diese "
                                                "Sicherung.")));
  CheckedSet out;
  bool whole = false;
  std::optional<std::vector<std::string>> digests;
  if (auto store = open_read_only(tmp / "velmoran.db", master_key)) {
    if (auto check = store->prepare("PRAGMA quick_check")) {
      auto row = check->step();
      whole = row && *row && check->text(0) == "ok";
    }
    if (whole)
      if (auto kept = crypto::recovery_key_digests(*store)) digests = std::move(*kept);
  }
  if (!whole || !digests)
    return done(Result<CheckedSet>(
        std::unexpect, refused("Die Datenbank der Sicherung lässt sich mit ihren Schlüsseldateien nicht öffnen: "
                               "Sie gehört zu einer anderen Sicherung oder ist beschädigt.")));
  out.live = live_store_with_key(data, master_key);
  // The set is sound: what is left is that this version can open and migrate it.
  const auto opens_here = [&]() -> Result<CheckedSet> {
    if (auto r = migrate_extracted(tmp / "velmoran.db", master_key); !r) return std::unexpected(r.error());
    out.master_key = master_key;
    return std::move(out);
  };
  if (code_proven) return done(opens_here());
  if (digests->empty()) {
    // A recovery.key that cannot be checked never replaces a working one.
    if (!out.live) return done(Result<CheckedSet>(std::unexpect, refused(kCodeNeeded)));
    log::info(kTarget, "The backup's recovery.key cannot be checked; the live one holds the same key and stays");
    out.keep_live_recovery_key = true;
    return done(opens_here());
  }
  auto digest = crypto::file_digest(tmp / "recovery.key");
  if (!digest || std::find(digests->begin(), digests->end(), *digest) == digests->end())
    return done(Result<CheckedSet>(
        std::unexpect,
        refused("Die Datei recovery.key der Sicherung gehört nicht zu ihrer Datenbank: Nach der Wiederherstellung "
                "würde der Wiederherstellungscode nicht mehr funktionieren.")));
  return done(opens_here());
}

// Step 11, run under the DatabaseState lock while no body runs. Without a safety
// copy a restore from an old archive could destroy newer data with no copy left,
// so when it cannot be written the restore is refused and nothing changes.
// Answers the copy's path, or nothing where there is no database to keep.
Result<std::optional<fs::path>> write_safety_copy(const fs::path& data) {
  if (::access((data / "velmoran.db").c_str(), F_OK) != 0) return std::nullopt;
  // Once the folder is known, any step of the safety copy that fails, creating
  // the folder included, refuses the restore.
  const auto refuse = [](const AppError& e) -> Result<std::optional<fs::path>> {
    log::warn(kTarget, "Failed to create pre-restore backup: " + e.to_string());
    return std::unexpected(AppError::business_rule(kSafetyBackupFailed));
  };
  auto dir = default_backup_dir();
  if (!dir) return std::unexpected(dir.error());
  if (auto made = create_backup_dir(*dir); !made) return refuse(made.error());
  // The database itself must be kept; a key file that is missing or unreadable
  // (a broken installation, often the reason to restore) cannot be kept and
  // does not stop it.
  StoreSnapshot live = read_store_files(data);
  for (std::size_t i = 1; i < kStoreFiles.size(); ++i) {
    if (!live.errors[i]) continue;
    log::warn(kTarget, std::string("Pre-restore backup without ") + kStoreFiles[i] + ": " + live.errors[i].message());
    live.leave_empty(i);
  }
  // A second restore within the same second must not overwrite the only copy of
  // the state before the first: each copy gets a name of its own.
  auto name = write_new_archive(live, *dir, kPrerestorePrefix);
  if (!name) return refuse(name.error());
  log::info(kTarget, "Pre-restore backup created: " + *name);
  return *dir / *name;
}

// Before the swap: the numbers the replaced store gave out (through its pool
// when it is open, else as the backup's master key opened it) are recorded in the
// restored store, whose counters go above them. Where they cannot be read, the
// safety copy that keeps them is checked at the next unlock.
Status record_in_restored(const fs::path& data, const RestoreTemp& tmp, db::Pool* pool, const CheckedSet& checked,
                          const std::optional<fs::path>& safety) {
  struct stat live {};
  if (::stat((data / "velmoran.db").c_str(), &live) != 0) return {};  // nothing replaced
  db::Replaced replaced;
  replaced.issued = checked.live;
  if (pool != nullptr) {
    if (auto conn = pool->get())
      if (auto issued = db::read_issued_numbers(conn->conn())) replaced.issued = std::move(*issued);
  }
  // A file that holds no page yet holds no numbers either.
  if (!replaced.issued && live.st_size < 2 * kStorePageSize) replaced.issued = db::IssuedNumbers{};
  if (!replaced.issued) {
    log::warn(kTarget, "The invoice numbers of the replaced database could not be read (it is locked)");
    if (safety) replaced.safety_copy = safety->string();
  }
  // A store an earlier version restored may not have taken up the floor that
  // version left beside it yet: the restored store takes it instead.
  std::optional<db::OldNumberFloor> old;
  if (!replaced.issued || !replaced.issued->old_floor_checked)
    old = db::read_old_floor_file(data / db::kOldNumberFloorFile);
  auto conn = open_extracted(tmp / "velmoran.db", checked.master_key);
  if (!conn) return std::unexpected(conn.error());
  const std::string now = host::local_now_text();
  if (auto r = db::record_restore(*conn, replaced, now); !r) return std::unexpected(from_sql_error(r.error()));
  if (old)
    if (auto r = db::take_old_floor(*conn, old, now); !r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

// Step 12: the extracted files over the live ones, as one set. A marker written
// before the first rename lets a start after a kill finish the swap, and a failed
// rename puts the old set back, so the three files never come from two sets.
Status swap_in(const fs::path& data, RestoreTemp& tmp) {
  static constexpr std::string_view kMarkerText = "velmoran restore in progress\n";
  auto marker = host::SafeSave::begin(data / kSwapMarker, {});
  host::FileStatus written = marker ? marker->write(kMarkerText) : host::FileStatus(std::unexpected(marker.error()));
  host::stop_point("restore-marker-unnamed");
  if (written) written = marker->commit();
  if (!written) return std::unexpected(from_io_error(written.error()));
  host::stop_point("restore-marker-written");
  const auto drop_marker = [&] {
    ::unlink((data / kSwapMarker).c_str());
    (void)host::sync_dir(data);
  };
  Swap swap(tmp.path());
  const auto undo = [&](const AppError& e) -> Status {
    if (swap.roll_back()) {
      drop_marker();
    } else {
      // What could not be put back stays beside the new files; the next start completes the new set.
      tmp.keep();
      log::error(kTarget, "A failed restore could not be undone; it is completed at the next start");
    }
    return std::unexpected(e);
  };
  // A journal of the old database must never be replayed into the restored one.
  for (const char* j : kJournalFiles)
    if (auto r = swap.move_aside(data / j); !r) return undo(r.error());
  for (const char* name : kStoreFiles) {
    if (::access((tmp / name).c_str(), F_OK) != 0) continue;  // a live file that stays
    if (auto r = swap.replace(tmp / name, data / name); !r) return undo(r.error());
    host::stop_point(std::string("restore-replaced-") + name);
  }
  // A restored set is whole, and its recovery code was shown when it was made: an
  // unfinished first creation it replaced no longer counts.
  ::unlink((data / "creating.marker").c_str());
  ::unlink((data / "recovery-code.pending").c_str());
  (void)host::sync_dir(data);
  drop_marker();
  return {};
}

}  // namespace

Status finish_interrupted_restore(const fs::path& data) {
  const fs::path marker = data / kSwapMarker;
  const fs::path tmp = data / ".restore_temp";
  if (::access(marker.c_str(), F_OK) != 0) {
    // No swap had begun: what a cut-off restore extracted, and a marker that never
    // got its name, are of no use (and may be a whole copy of a store).
    if (::access(tmp.c_str(), F_OK) == 0) {
      remove_quietly(tmp);
      log::info(kTarget, "Removed the files of an interrupted restore");
    }
    ::unlink(host::temporary_beside(marker).c_str());
    remove_quietly(data / ".restore_check");  // of an unlock cut off while it read a safety copy
    // An earlier version's floor of a restore that never swapped.
    ::unlink((data / db::kOldNumberFloorNext).c_str());
    return {};
  }
  // Every new file was complete and flushed before the marker was written, and
  // each rename is whole: the ones still waiting in the temporary folder finish
  // the new set. The old database's journal must not be replayed into it.
  for (const char* j : kJournalFiles)
    if (::access((data / j).c_str(), F_OK) == 0 &&
        ::rename((data / j).c_str(), (tmp / (std::string(j) + ".old")).c_str()) != 0)
      return std::unexpected(from_io_error(last_error()));
  for (const char* name : kStoreFiles) {
    if (::access((tmp / name).c_str(), F_OK) != 0) continue;
    if (::rename((tmp / name).c_str(), (data / name).c_str()) != 0) return std::unexpected(from_io_error(last_error()));
  }
  // An earlier version's swap: the floor it kept for the restored store becomes what its next unlock reads.
  if (::access((data / db::kOldNumberFloorNext).c_str(), F_OK) == 0 &&
      ::rename((data / db::kOldNumberFloorNext).c_str(), (data / db::kOldNumberFloorFile).c_str()) != 0)
    log::warn(kTarget, std::string("Cannot put an earlier version's ") + db::kOldNumberFloorNext + " in place");
  if (auto r = host::sync_dir(data); !r) return std::unexpected(from_io_error(r.error()));
  ::unlink((data / "creating.marker").c_str());  // as a finished restore does
  ::unlink((data / "recovery-code.pending").c_str());
  if (::unlink(marker.c_str()) != 0) return std::unexpected(from_io_error(last_error()));
  (void)host::sync_dir(data);
  remove_quietly(tmp);
  log::warn(kTarget, "An interrupted restore was completed at start-up");
  return {};
}

std::optional<db::IssuedNumbers> issued_numbers_in_archive(const fs::path& archive, const fs::path& data,
                                                           std::string_view password) {
  if (!check_archive_path(archive)) return std::nullopt;
  const fs::path dir = data / ".restore_check";
  remove_quietly(dir);
  std::error_code ec;
  if (!fs::create_directory(dir, ec) || ec) return std::nullopt;
  std::optional<db::IssuedNumbers> out;
  [&] {
    auto opened = open_archive(archive);
    if (!opened || !check_directory(*opened, dir)) return;
    for (const char* name : {"velmoran.db", "password.key"}) {
      auto r = extract_entry(opened->zip.get(), name, dir / name);
      if (!r || *r != Extract::Ok) return;
    }
    std::string master_key = master_key_of(dir / "password.key", password);
    if (master_key.empty()) return;
    auto store = open_read_only(dir / "velmoran.db", master_key);
    json::wipe(master_key);
    if (!store) return;
    if (auto issued = db::read_issued_numbers(*store)) out = std::move(*issued);
  }();
  remove_quietly(dir);
  return out;
}

Result<std::string> restore_backup(host::Application&, db::DatabaseState& db, const std::string& backup_path,
                                   const std::optional<json::SecretText>& password,
                                   const std::optional<json::SecretText>& recovery_code) {
  const fs::path archive(backup_path);
  if (auto ok = check_archive_path(archive); !ok) return std::unexpected(ok.error());
  // Without a secret nothing of the set can be checked beyond its form.
  BackupSecrets secrets;
  if (password) secrets.password = password->value();
  if (recovery_code && !recovery_code->value().empty())
    secrets.recovery_code = crypto::canonical_recovery_code(recovery_code->value());
  if (secrets.password.empty() && secrets.recovery_code.empty())
    return std::unexpected(
        AppError::validation("Bitte geben Sie das Passwort oder den Wiederherstellungscode der Sicherung ein."));
  auto data = app_data_dir();
  if (!data) return std::unexpected(data.error());
  // The files of an unfinished swap are still in the temporary folder.
  if (::access((*data / kSwapMarker).c_str(), F_OK) == 0)
    return std::unexpected(AppError::file_system(
        "Eine unterbrochene Wiederherstellung ist noch nicht abgeschlossen. Bitte starten Sie das Programm neu."));

  // Entries are only ever looked up by the three fixed names and written to fixed
  // paths: no name taken from the archive becomes a path.
  auto tmp = RestoreTemp::make(*data);
  if (!tmp) return std::unexpected(tmp.error());
  auto opened = open_archive(archive);
  if (!opened) return std::unexpected(opened.error());
  if (auto r = check_directory(*opened, tmp->path()); !r) return std::unexpected(r.error());
  if (auto r = extract_all(*opened, *tmp); !r) return std::unexpected(r.error());
  if (auto r = check_extracted(*tmp); !r) return std::unexpected(r.error());
  // Opening the extracted set reads only the temporary folder (and the live
  // database) and the safety copy only the live files: the two run side by side,
  // and nothing live changes before both have succeeded. (Its key derivations and
  // the read of the whole store cost about as much as the copy.)
  std::future<Result<CheckedSet>> set_opens =
      std::async(std::launch::async, [&] { return check_set_opens(*tmp, *data, secrets); });
  const auto validated = [&]() -> Result<CheckedSet> {
    auto r = set_opens.get();
    if (r) log::info(kTarget, "Backup validation successful, proceeding with restore");
    return r;
  };

  // No unlock or key-file change may slip in between locking and replacing. The
  // pool goes under the DatabaseState lock, which every body holds while it uses
  // a connection: once it is dropped no connection to the old files is left, and
  // the swap can follow at once.
  std::lock_guard key_files(db::key_file_lock());
  return db.with_lock([&](std::shared_ptr<db::Pool>& pool) -> Result<std::string> {
    auto safety = write_safety_copy(*data);
    auto checked = validated();
    if (!checked) {
      // A set that does not open changes nothing: no copy of the unchanged store is left either.
      if (safety && *safety) remove_quietly(**safety);
      return std::unexpected(checked.error());
    }
    if (!safety) return std::unexpected(safety.error());
    if (auto r = record_in_restored(*data, *tmp, pool.get(), *checked, *safety); !r) return std::unexpected(r.error());
    if (checked->keep_live_recovery_key) ::unlink((*tmp / "recovery.key").c_str());
    pool.reset();
    if (auto r = swap_in(*data, *tmp); !r) return std::unexpected(r.error());
    log::info(kTarget, "Backup restored successfully");
    return std::string("Backup restored successfully. Please unlock the database to continue.");
  });
}

}  // namespace velmoran::commands::backup

namespace velmoran::commands::backup {

Result<std::vector<records::RestoredInvoiceNumbers>> get_restored_invoice_numbers(db::DatabaseState& db) {
  return db.with_connection([](db::PooledConnection& c) -> Result<std::vector<records::RestoredInvoiceNumbers>> {
    std::vector<records::RestoredInvoiceNumbers> out;
    auto st = c.conn().prepare(
        "SELECT w.wiederhergestellt_am, w.ersetzte_nummern <> 'gelesen', w.bestaetigt_am, "
        "(SELECT group_concat(rechnungsnummer, ' ') FROM (SELECT rechnungsnummer FROM "
        "wiederherstellung_fehlende_nummern WHERE wiederherstellung_id = w.id ORDER BY rechnungsnummer)) "
        "FROM wiederherstellungen w ORDER BY w.id DESC");
    if (!st) return std::unexpected(from_sql_error(st.error()));
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(from_sql_error(row.error()));
      if (!*row) return out;
      records::RestoredInvoiceNumbers r{st->text(0), {}, st->int64(1) != 0, st->optional_text(2)};
      // Final numbers hold no blank.
      const std::string all = st->text(3);
      for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find(' ', at), all.size());
        r.missing_numbers.push_back(all.substr(at, end - at));
        at = end + 1;
      }
      out.push_back(std::move(r));
    }
  });
}

Status confirm_restored_invoice_numbers(db::DatabaseState& db) {
  return db.with_connection([](db::PooledConnection& c) -> Status {
    if (auto r = db::confirm_restores(c.conn(), host::local_now_text()); !r)
      return std::unexpected(from_sql_error(r.error()));
    return {};
  });
}

}  // namespace velmoran::commands::backup
