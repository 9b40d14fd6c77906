/*
 * Gathers system facts, record counts and practice settings and packs them with the log files into
 * a zip, either in memory or as a file below the documents folder. Both exports take the same
 * path: collect reads the data, write_entries turns it into JSON and adds the logs through an
 * EntryWriter, and close_archive makes libzip write the result. The writer owns the entry bytes,
 * so it has to outlive the close. The connection is given back before the first log file is read.
 */
#include "commands/diagnostics/diagnostics.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <deque>
#include <system_error>

#include <nlohmann/json.hpp>

#include "commands/backup/archive.hpp"
#include "db/query.hpp"
#include "host/atomic_file.hpp"
#include "host/clock.hpp"
#include "host/logging.hpp"
#include "host/paths.hpp"
#include "host/version.hpp"
#include "json/dump.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace velmoran::commands::diagnostics {

namespace {

#if defined(__x86_64__)
// Fixed at compile time by the target, so it names the build and does not ask the running machine.
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif
constexpr const char* kOsName = "linux";

// Call this directly after the failing system call, since a later library call may overwrite
// errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// dump throws on text that is not valid UTF-8, which is why the to_json overloads repair their
// strings first.
std::string pretty(const nlohmann::ordered_json& j) {
  try {
    return j.dump(2);
  } catch (const nlohmann::json::exception&) {
    // Texts are repaired before they get here; a failure would be a bug.
    return "{}";
  }
}

// Everything the JSON entries hold, gathered once per archive.
struct Collected {
  SystemInfo system;
  DatabaseStats stats;
  PraxisSettingsSummary praxis;
};

// The system facts first (no lock held), then the two statements under the lock.
Result<Collected> collect(db::DatabaseState& db) {
  Collected c;
  std::timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  c.system = SystemInfo{host::program_version(), kOsName, query_os_version(), kArch, host::rfc3339_local(now)};
  // The lambda fills c by reference, so c is complete only when read holds no error. The first
  // failing statement ends the callback and its error becomes the result of collect.
  auto read = db.with_connection([&](db::PooledConnection& pc) -> Status {
    auto stats = read_database_stats(pc.conn());
    if (!stats) return std::unexpected(std::move(stats.error()));
    auto praxis = read_praxis_settings_summary(pc.conn());
    if (!praxis) return std::unexpected(std::move(praxis.error()));
    c.stats = *stats;
    // Without a practice row the summary keeps its member defaults: all three flags false, factor
    // 2.3 and both periods 14 days.
    c.praxis = praxis->value_or(PraxisSettingsSummary{});
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return c;
}

// Adds entries to an open archive, all with one set of options; keeps their bytes
// alive until the archive is closed.
class EntryWriter {
 public:
  // The time is taken once, so all entries of an archive carry the same stamp, log files included,
  // whatever their own modification time.
  explicit EntryWriter(zip_t* za) : za_(za) { backup::dos_time_utc(host::now_seconds(), dtime_, ddate_); }

  // Queues one entry; libzip reads the bytes only when the archive is closed. After an error the
  // archive is still open, and the caller has to discard it.
  Status add(const std::string& name, std::string data) {
    // A deque does not move its elements when it grows at the end, so pointers already given to
    // libzip stay valid. A vector would relocate the strings, and short ones keep their bytes
    // inside the object itself.
    const std::string& kept = data_.emplace_back(std::move(data));
    // The last argument 0 tells libzip not to free the buffer, which belongs to data_.
    zip_source_t* src = zip_source_buffer(za_, kept.data(), kept.size(), 0);
    if (src == nullptr) return std::unexpected(from_zip_error(zip_strerror(za_)));
    const zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // zip_file_add takes over the source only on success, so after a failure it has to be freed
      // here.
      zip_source_free(src);
      return std::unexpected(from_zip_error(zip_strerror(za_)));
    }
    const auto u = static_cast<zip_uint64_t>(idx);
    // The upper 16 bits of the attributes hold the Unix mode: 0100644 is a regular file with
    // rw-r--r--, that is 0x81A4, which shifted gives 0x81A40000.
    if (zip_set_file_compression(za_, u, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_external_attributes(za_, u, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0 ||
        zip_file_set_dostime(za_, u, dtime_, ddate_, 0) != 0)
      return std::unexpected(from_zip_error(zip_strerror(za_)));
    return {};
  }

 private:
  zip_t* za_;
  std::deque<std::string> data_;
  zip_uint16_t dtime_ = 0, ddate_ = 0;
};

// A regular file that is not a link. A link in the log folder could point at the
// database or a key file, which must never travel in the archive.
bool is_plain_log_file(const fs::directory_entry& e) {
  const fs::path& p = e.path();
  // The comparison is case-sensitive, so "a.LOG" is left out. A file named just ".log" is left out
  // too, because its extension is empty.
  if (!p.has_filename() || p.extension() != ".log") return false;
  std::error_code ec;
  // symlink_status looks at the link itself, where status would report the type of its target. An
  // entry that cannot be examined is skipped and does not fail the export.
  const auto st = e.symlink_status(ec);
  return !ec && st.type() == fs::file_type::regular;
}

// The "*.log" files of the log folder, not its sub-folders, in listing order.
Status export_diagnostics_zip_logs(EntryWriter& w, const fs::path& log_dir) {
  struct stat st {};
  // A log folder that cannot be found is no error; the archive then simply has no logs.
  if (::stat(log_dir.c_str(), &st) != 0) return {};
  std::error_code ec;
  fs::directory_iterator it(log_dir, ec);
  if (ec) return std::unexpected(from_io_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(from_io_error(ec));
    if (!is_plain_log_file(*it)) continue;
    auto bytes = host::read_plain_file(it->path());
    if (!bytes) return std::unexpected(from_io_error(bytes.error()));
    // The entry is declared as UTF-8, while a Linux file name may hold arbitrary bytes, hence the
    // repair.
    if (auto r = w.add("logs/" + text::repair(it->path().filename().native()), std::move(*bytes)); !r) return r;
  }
  // A failed increment turns the iterator into the end iterator and so leaves the loop; without
  // this check a listing cut short would pass as complete.
  if (ec) return std::unexpected(from_io_error(ec));
  return {};
}

// Stops at the first entry that fails and leaves the archive open for the caller to discard. If no
// log folder can be determined, the three JSON entries are all there is.
Status write_entries(EntryWriter& w, const Collected& c) {
  if (auto r = w.add("system_info.json", to_json(c.system)); !r) return r;
  if (auto r = w.add("database_stats.json", to_json(c.stats)); !r) return r;
  if (auto r = w.add("praxis_settings.json", to_json(c.praxis)); !r) return r;
  auto logs = host::paths::app_log_dir();
  if (!logs) return {};
  return export_diagnostics_zip_logs(w, *logs);
}

// Closes `za`; on failure the archive is discarded and the writer's text returned.
Status close_archive(zip_t* za) {
  if (zip_close(za) == 0) return {};
  // The text belongs to za, so it is taken before the discard. A failed zip_close leaves the
  // archive open, which makes the discard necessary.
  auto e = from_zip_error(zip_strerror(za));
  zip_discard(za);
  return std::unexpected(std::move(e));
}

// Copies the text before zip_error_fini, which frees the buffer it may live in. The error object
// is finished afterwards and must not be finished again by the caller.
std::string zip_error_text(zip_error_t& ze) {
  std::string text = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return text;
}

// For zip_open, which reports a plain code in place of an error object.
std::string zip_error_text(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  return zip_error_text(ze);
}

}  // namespace

// Each text is repaired because a single invalid byte would make dump throw and reduce the whole
// entry to "{}".
std::string to_json(const SystemInfo& s) {
  nlohmann::ordered_json j;
  j["app_version"] = text::repair(s.app_version);
  j["os_name"] = text::repair(s.os_name);
  j["os_version"] = text::repair(s.os_version);
  j["arch"] = text::repair(s.arch);
  j["timestamp"] = text::repair(s.timestamp);
  return pretty(j);
}

// The keys match the column aliases in read_database_stats.
std::string to_json(const DatabaseStats& s) {
  nlohmann::ordered_json j;
  j["patienten_count"] = s.patienten_count;
  j["therapien_count"] = s.therapien_count;
  j["sitzungen_count"] = s.sitzungen_count;
  j["rechnungen_count"] = s.rechnungen_count;
  j["dokumente_count"] = s.dokumente_count;
  j["mahnungen_count"] = s.mahnungen_count;
  return pretty(j);
}

std::string to_json(const PraxisSettingsSummary& s) {
  nlohmann::ordered_json j;
  j["has_praxisname"] = s.has_praxisname;
  j["has_inhaber"] = s.has_inhaber;
  j["has_bankverbindung"] = s.has_bankverbindung;
  // A non-finite multiplier cannot be written as JSON; it is reported as null.
  if (std::isfinite(s.default_steigerungsfaktor))
    j["default_steigerungsfaktor"] = s.default_steigerungsfaktor;
  else
    j["default_steigerungsfaktor"] = nullptr;
  j["zahlungsfrist_tage"] = s.zahlungsfrist_tage;
  j["mahnfrist_tage"] = s.mahnfrist_tage;
  return pretty(j);
}

// One statement with six sub-selects gives all counts from a single row, so they come from the
// same state of the database.
Result<DatabaseStats> read_database_stats(db::Connection& conn) {
  return db::query_one<DatabaseStats>(
      conn,
      "SELECT (SELECT COUNT(*) FROM patients) as patienten_count, (SELECT COUNT(*) FROM therapien) as "
      "therapien_count, (SELECT COUNT(*) FROM sitzungen) as sitzungen_count, (SELECT COUNT(*) FROM "
      "rechnungen) as rechnungen_count, (SELECT COUNT(*) FROM dokumente) as dokumente_count, (SELECT "
      "COUNT(*) FROM mahnungen) as mahnungen_count",
      [](const db::Row& r) -> Result<DatabaseStats> {
        DatabaseStats s;
        // The order must follow the columns of the SELECT, since values are assigned by position;
        // a swap would mislabel counts without an error.
        std::int64_t* out[] = {&s.patienten_count,  &s.therapien_count, &s.sitzungen_count,
                               &s.rechnungen_count, &s.dokumente_count, &s.mahnungen_count};
        for (int i = 0; i < 6; ++i) {
          auto v = r.int64(i);
          if (!v) return std::unexpected(std::move(v.error()));
          *out[i] = *v;
        }
        return s;
      });
}

// Reduces the texts to flags, so name, owner and IBAN do not leave this function. Only the row
// with id 1 is read, and COALESCE supplies the defaults for columns that are NULL.
Result<std::optional<PraxisSettingsSummary>> read_praxis_settings_summary(db::Connection& conn) {
  auto st = db::prepare(conn,
                        "SELECT praxisname, inhaber, bank_iban, COALESCE(default_steigerungsfaktor, 2.3), "
                        "COALESCE(zahlungsfrist_tage, 14), COALESCE(mahnfrist_tage, 14) FROM praxis_stammdaten WHERE "
                        "id = 1");
  if (!st) return std::unexpected(std::move(st.error()));
  auto has = st->step();
  if (!has) return std::unexpected(from_sql_error(has.error()));
  if (!*has) return std::optional<PraxisSettingsSummary>{};
  const db::Row r(*st);
  PraxisSettingsSummary s;
  bool* flags[] = {&s.has_praxisname, &s.has_inhaber, &s.has_bankverbindung};
  // Columns 0 to 2 in the order of flags; NULL and empty text both count as not filled in.
  for (int i = 0; i < 3; ++i) {
    auto v = r.opt_text(i);
    if (!v) return std::unexpected(std::move(v.error()));
    *flags[i] = v->has_value() && !(*v)->empty();
  }
  auto factor = r.real(3);
  if (!factor) return std::unexpected(std::move(factor.error()));
  s.default_steigerungsfaktor = *factor;
  std::int32_t* days[] = {&s.zahlungsfrist_tage, &s.mahnfrist_tage};
  for (int i = 0; i < 2; ++i) {
    auto v = r.int64(4 + i);
    if (!v) return std::unexpected(std::move(v.error()));
    // The column is read as 64 bits and would be cut by the cast: 2147483648 is reported as an
    // error here and does not turn into a negative number of days.
    if (*v < INT32_MIN || *v > INT32_MAX)
      return std::unexpected(from_sql_error(DbError{DbError::Kind::Other, 0, "integer out of range for i32"}));
    *days[i] = static_cast<std::int32_t>(*v);
  }
  // The row is read through the statement, so the reset comes after the last column has been
  // copied.
  st->reset();
  return std::optional<PraxisSettingsSummary>{s};
}

Result<std::string> build_support_diagnostics_zip(host::Application&, db::DatabaseState& db) {
  auto c = collect(db);
  if (!c) return std::unexpected(std::move(c.error()));

  // ze is finished exactly once on each path: by zip_error_text on the two failures, otherwise
  // right after the archive is open.
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze);
  if (src == nullptr) return std::unexpected(from_zip_error(zip_error_text(ze)));
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &ze);
  if (za == nullptr) {
    // A failed open does not take over the source, so it is still freed here.
    zip_source_free(src);
    return std::unexpected(from_zip_error(zip_error_text(ze)));
  }
  zip_error_fini(&ze);
  // The archive owns one reference and drops it on close or discard. This second one is ours, and
  // each exit from here on has to free it.
  zip_source_keep(src);  // the bytes are read back after the archive is closed
  {
    // The inner scope keeps the writer alive through the close, when libzip reads its buffers, and
    // frees them before the archive is copied out.
    EntryWriter w(za);
    if (auto r = write_entries(w, *c); !r) {
      zip_discard(za);
      zip_source_free(src);
      return std::unexpected(std::move(r.error()));
    }
    if (auto r = close_archive(za); !r) {
      zip_source_free(src);
      return std::unexpected(std::move(r.error()));
    }
  }
  std::string bytes;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_open(src) != 0) {
    auto e = from_zip_error(zip_error_strerror(zip_source_error(src)));
    zip_source_free(src);
    return std::unexpected(std::move(e));
  }
  // The size only saves reallocations; if it is unknown, the loop below still reads everything.
  if (zip_source_stat(src, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) bytes.reserve(static_cast<std::size_t>(st.size));
  char buf[1 << 16];
  // Reads up to 65536 bytes at a time until 0 marks the end. With full reads, 150000 bytes come as
  // 65536, 65536 and 18928.
  for (;;) {
    const zip_int64_t n = zip_source_read(src, buf, sizeof buf);
    if (n < 0) {
      auto e = from_zip_error(zip_error_strerror(zip_source_error(src)));
      zip_source_close(src);
      zip_source_free(src);
      return std::unexpected(std::move(e));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  zip_source_close(src);
  zip_source_free(src);
  return bytes;
}

// Collects first, so a database error leaves no folder or file behind.
Result<records::DiagnosticsResult> export_diagnostics(host::Application&, db::DatabaseState& db) {
  auto c = collect(db);
  if (!c) return std::unexpected(std::move(c.error()));

  auto docs = host::paths::documents_dir();
  if (!docs)
    return std::unexpected(AppError::path_resolution("Konnte Ausgabeverzeichnis nicht finden: " + docs.error()));
  auto made = host::paths::private_documents_dir(*docs, "Diagnose");
  if (!made) return std::unexpected(from_io_error(made.error()));
  const fs::path dir = *made;

  const std::string name = backup::archive_name(kFilePrefix);
  const fs::path file = dir / name;
  // libzip writes beside the file and renames at close: an archive of the same
  // name is replaced only by a complete one.
  // The archive holds health data: 0600 from the start (libzip keeps the mode).
  auto created = host::paths::create_private_file(file);
  if (!created) return std::unexpected(from_io_error(created.error()));
  // For failures between creating the file and closing the archive: the file is removed only if
  // create_private_file returned true for it.
  const auto give_up = [&](AppError e) -> Result<records::DiagnosticsResult> {
    if (*created) ::unlink(file.c_str());
    return std::unexpected(std::move(e));
  };
  int err = 0;
  // ZIP_TRUNCATE ignores what the file holds, so the archive starts without entries.
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (za == nullptr) return give_up(from_io_error(zip_error_text(err)));
  {
    EntryWriter w(za);
    if (auto r = write_entries(w, *c); !r) {
      zip_discard(za);
      return give_up(std::move(r.error()));
    }
    if (auto r = close_archive(za); !r) return give_up(std::move(r.error()));
  }
  struct stat st {};
  // The archive is complete at this point, so a failure to read its size is reported without
  // removing it.
  if (::stat(file.c_str(), &st) != 0) return std::unexpected(from_io_error(last_error()));
  const std::string path = text::repair(file.native());
  log::info(kTarget, "Diagnostics exported to: " + path);
  return records::DiagnosticsResult{text::repair(name), path, static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace velmoran::commands::diagnostics
