/*
 * Makes the master key and recovery code, writes and opens the encrypted key files that hold the
 * master key, and keeps digests of the recovery file in the store. Writers and readers alike key
 * their connection through key_file. SQLCipher does not check a key when it is set, so a wrong
 * secret shows up only at the first statement that reads the file, where is_wrong_key tells it
 * from other failures. A secret has to pass check_secret before a file is opened, because opening
 * creates a missing file.
 */
#include "crypto/keys.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <mutex>

#include "db/kdf.hpp"
#include "db/unlock.hpp"
#include "host/paths.hpp"
#include "json/secret.hpp"

namespace velmoran::crypto {

namespace {

// I, O, 0 and 1 are left out, which leaves 32 symbols of 5 bits each, so a code of 16 carries 80
// bits. Letters are upper case only, which canonical_recovery_code relies on.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// The CHECK on the primary key allows one row at most. IF NOT EXISTS lets an existing key file
// opened with its own secret pass this statement, so that the insert after it fails on the taken
// id 1 and the stored key is kept.
constexpr std::string_view kCreateKeystore =
    "CREATE TABLE IF NOT EXISTS keystore (\n"
    "            id INTEGER PRIMARY KEY CHECK(id = 1),\n"
    "            masterkey TEXT NOT NULL\n"
    "        )";

// Runs before the direct libsodium calls in this namespace. sodium_init returns 1 when the library
// is already set up, so only a negative result is a failure, and without a working random source
// the process stops.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      std::fputs("libsodium could not be initialised\n", stderr);
      std::abort();
    }
  });
}

// SQLCipher's answers when a secret does not decrypt the file.
bool is_wrong_key(const DbError& e) {
  // The decision rests on the message text alone: any other wording is treated as an engine error,
  // not as a wrong secret.
  return e.message.find("file is not a database") != std::string::npos ||
         e.message.find("encrypted") != std::string::npos || e.message.find("cipher") != std::string::npos;
}

// Keys a connection to a key file with the key SQLCipher would derive from
// `secret`, derived here (the same key, at two thirds of SQLCipher's cost); a file
// without a salt yet gets a random one, as SQLCipher would draw, so the secret itself
// never reaches SQLCipher, which keeps what it is given beyond the connection. A
// secret in raw-key form goes to SQLCipher unchanged.
db::DbStatus key_file(db::Connection& conn, const std::filesystem::path& path, std::string_view secret) {
  if (secret.size() >= 2 && (secret[0] == 'x' || secret[0] == 'X') && secret[1] == '\'') return conn.key(secret);
  auto raw = db::derive_page_key(path, secret);
  auto keyed = conn.key(raw);
  // Wiped after conn.key has used it and before the status is returned, so the derived key is
  // cleared when keying fails too.
  json::wipe(raw);
  return keyed;
}

// Opens the key file and keys the connection. Only the owner may read a key file:
// it is made 0600 first, as an empty file where there is none (SQLite takes that
// for a new database, and would create one 0644); one it cannot narrow is opened
// as it is.
db::DbResult<db::Connection> open_keyed(const std::filesystem::path& path, std::string_view secret) {
  (void)host::paths::create_private_file(path);
  auto conn = db::Connection::open(path);
  if (!conn) return conn;
  if (auto k = key_file(*conn, path, secret); !k) return std::unexpected(std::move(k.error()));
  return conn;
}

}  // namespace

std::string random_code_chars(std::size_t n) {
  ensure_sodium();
  std::string out;
  out.reserve(n);
  // randombytes_uniform gives an index from 0 to 31, so the lookup stays inside the alphabet
  // without favouring any symbol.
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(kCodeAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kCodeAlphabet.size()))]);
  return out;
}

std::string generate_master_key() {
  ensure_sodium();
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Reserving all 64 characters up front keeps the string from growing, which would leave pieces
  // of the key in freed memory.
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High half first, so the byte 0x3f becomes "3f".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  // sodium_memzero is not optimised away as a plain memset could be. The hexadecimal copy lives on
  // in the result, and wiping that is up to the caller.
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

namespace {

// 16 symbols as the code is written: four groups of four joined by "-". Wipes the input.
std::string grouped(std::string& symbols) {
  std::string code;
  // 16 symbols and 3 hyphens.
  code.reserve(19);
  for (std::size_t group = 0; group < 4; ++group) {
    if (group > 0) code.push_back('-');
    // Group 2 copies positions 8 to 11. The input must hold 16 symbols, which both callers ensure.
    code.append(symbols, group * 4, 4);
  }
  json::wipe(symbols);
  return code;
}

}  // namespace

std::string generate_recovery_code() {
  // Needs a named variable, because grouped takes it by reference and wipes it.
  std::string chars = random_code_chars(16);
  return grouped(chars);
}

// For example, "abcd efgh-jklm npqr" becomes "ABCD-EFGH-JKLM-NPQR", while a text with a 0 or an O
// in it comes back exactly as typed.
std::string canonical_recovery_code(std::string_view typed) {
  std::string symbols;
  symbols.reserve(16);
  for (char c : typed) {
    if (c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // Has to come before the alphabet lookup, which knows only upper-case letters.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The size test catches a seventeenth symbol. Separators after the sixteenth are skipped above
    // and do no harm.
    if (symbols.size() == 16 || kCodeAlphabet.find(c) == std::string_view::npos) {
      json::wipe(symbols);
      return std::string(typed);
    }
    symbols.push_back(c);
  }
  // Too few symbols, such as 15 or an empty text, also return the text as typed.
  if (symbols.size() != 16) {
    json::wipe(symbols);
    return std::string(typed);
  }
  return grouped(symbols);
}

// An empty secret passes here; create_keystore refuses it on its own.
Status check_secret(std::string_view secret) {
  if (secret.find('\0') != std::string_view::npos)
    return std::unexpected(AppError::validation("The password or recovery code must not contain the character U+0000"));
  return {};
}

Status create_keystore(const std::filesystem::path& path, std::string_view secret, std::string_view master_key) {
  // Both refusals come before open_keyed, which would otherwise leave an empty file behind for a
  // secret that is never used.
  if (auto ok = check_secret(secret); !ok) return ok;
  if (secret.empty())
    return std::unexpected(AppError::validation("A key file cannot be written with an empty password"));

  auto conn = open_keyed(path, secret);
  if (!conn) return std::unexpected(from_sql_error(conn.error()));
  // On an existing file keyed with another secret, this is the first statement to read it, so the
  // mismatch is reported here and nothing is written.
  if (auto r = conn->exec(kCreateKeystore); !r) return std::unexpected(from_sql_error(r.error()));
  auto insert = conn->prepare("INSERT INTO keystore (id, masterkey) VALUES (1, ?1)");
  if (!insert) return std::unexpected(from_sql_error(insert.error()));
  if (auto r = insert->bind(1, master_key).run(); !r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

Result<CreatedKeys> create_key_files(const std::filesystem::path& password_key,
                                     const std::filesystem::path& recovery_key, std::string_view password) {
  // Both files receive the same master key, so either the password or the recovery code leads to
  // it.
  CreatedKeys keys{generate_master_key(), generate_recovery_code()};
  if (auto r = create_keystore(password_key, password, keys.master_key); !r) {
    json::wipe(keys.master_key);
    json::wipe(keys.recovery_code);
    return std::unexpected(std::move(r.error()));
  }
  // When this fails, password.key keeps its row, so calling again with the same path fails in the
  // first create_keystore.
  if (auto r = create_keystore(recovery_key, keys.recovery_code, keys.master_key); !r) {
    json::wipe(keys.master_key);
    json::wipe(keys.recovery_code);
    return std::unexpected(std::move(r.error()));
  }
  return keys;
}

namespace {

// Reading the schema table forces the first page to be decrypted, and count(*) gives a row even
// when there are no tables. A file of zero bytes has no page to decrypt, which is why any secret
// opens it.
Result<bool> probe_secret(db::Connection& conn) {
  auto probe = [&]() -> db::DbStatus {
    auto stmt = conn.prepare("SELECT count(*) FROM sqlite_master");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return stmt->expect_row();
  }();
  if (probe) return true;
  if (is_wrong_key(probe.error())) return false;
  return std::unexpected(AppError::sql(probe.error().message));
}

Result<std::string> select_master_key(db::Connection& conn) {
  auto stmt = conn.prepare("SELECT masterkey FROM keystore WHERE id = 1");
  // A wrong key can surface while preparing or while stepping, so both outcomes are folded into
  // one status. Once row is good, stmt is known to hold a statement, which the final read depends
  // on.
  db::DbStatus row = stmt ? stmt->expect_row() : db::DbStatus(std::unexpected(std::move(stmt.error())));
  if (!row) {
    if (is_wrong_key(row.error())) return std::unexpected(AppError::wrong_password());
    return std::unexpected(from_sql_error(row.error()));
  }
  return stmt->text(0);
}

}  // namespace

// Leaves exactly one of conn_, open_error_ and key_error_ set. After close() on an opened file
// none is set, and the readers below report that as an internal error.
OpenedKeyFile OpenedKeyFile::open(const std::filesystem::path& path, std::string_view secret) {
  OpenedKeyFile file;
  (void)host::paths::create_private_file(path);  // as open_keyed does
  auto conn = db::Connection::open(path);
  if (!conn) {
    file.open_error_ = std::move(conn.error());
    return file;
  }
  if (auto k = key_file(*conn, path, secret); !k) {
    file.key_error_ = std::move(k.error());
    return file;
  }
  file.conn_ = std::move(*conn);
  return file;
}

Result<bool> OpenedKeyFile::verify() {
  if (open_error_) return std::unexpected(AppError::sql(open_error_->message));
  // A keying error counts as a secret that does not fit, whereas read_master_key returns the same
  // error as an error.
  if (key_error_) return false;
  if (!conn_) return std::unexpected(AppError::internal("the key file was closed before it was read"));
  return probe_secret(*conn_);
}

Result<std::string> OpenedKeyFile::read_master_key() {
  if (open_error_) return std::unexpected(from_sql_error(*open_error_));
  if (key_error_) return std::unexpected(from_sql_error(*key_error_));
  if (!conn_) return std::unexpected(AppError::internal("the key file was closed before it was read"));
  return select_master_key(*conn_);
}

Result<std::string> file_digest(const std::filesystem::path& path) {
  ensure_sodium();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(from_io_error(std::error_code(errno, std::generic_category())));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  unsigned char buf[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is repeated, not treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before close, which may overwrite errno.
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(from_io_error(ec));
    }
    // Zero means end of file, so an empty file gets the digest of no bytes.
    if (n == 0) break;
    crypto_hash_sha256_update(&state, buf, static_cast<unsigned long long>(n));
  }
  ::close(fd);
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256_final(&state, out.data());
  // sodium_bin2hex also writes a terminating NUL: 32 bytes need 65 characters, and pop_back brings
  // the string to 64.
  std::string hex(out.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), out.data(), out.size());
  hex.pop_back();
  return hex;
}

Result<std::vector<std::string>> recovery_key_digests(db::Connection& store) {
  // Asked first because preparing a query on a missing table is an error, while a store without
  // app_settings should answer with an empty list.
  auto table = store.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'app_settings'");
  if (!table) return std::unexpected(from_sql_error(table.error()));
  auto has = table->step();
  if (!has) return std::unexpected(from_sql_error(has.error()));
  std::vector<std::string> out;
  if (!*has) return out;
  // The shorter name sorts before the one that extends it with ".next", so the current digest
  // comes first when both exist.
  auto stmt = store.prepare("SELECT value FROM app_settings WHERE key IN (?1, ?2) ORDER BY key");
  if (!stmt) return std::unexpected(from_sql_error(stmt.error()));
  stmt->bind(1, kRecoveryKeyDigest).bind(2, kRecoveryKeyDigestNext);
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(from_sql_error(row.error()));
    if (!*row) break;
    out.push_back(stmt->text(0));
  }
  return out;
}

db::DbStatus set_recovery_key_digest(db::Connection& store, std::string_view name, std::string_view digest) {
  auto stmt = digest.empty() ? store.prepare("DELETE FROM app_settings WHERE key = ?1")
                             : store.prepare(
                                   "INSERT INTO app_settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE "
                                   "SET value = excluded.value, updated_at = CURRENT_TIMESTAMP");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->bind(1, name);
  // The DELETE has only ?1, so the second value is bound for the upsert alone. Removing a name
  // that is not there succeeds.
  if (!digest.empty()) stmt->bind(2, digest);
  return stmt->run();
}

Result<bool> verify_database_key(const std::filesystem::path& path, std::string_view secret) {
  if (auto ok = check_secret(secret); !ok) return std::unexpected(std::move(ok.error()));
  return OpenedKeyFile::open(path, secret).verify();
}

Result<std::string> read_master_key(const std::filesystem::path& path, std::string_view secret) {
  if (auto ok = check_secret(secret); !ok) return std::unexpected(std::move(ok.error()));

  auto conn = open_keyed(path, secret);
  if (!conn) return std::unexpected(from_sql_error(conn.error()));
  return select_master_key(*conn);
}

Result<std::string> read_master_key_with_fallback(const std::filesystem::path& first,
                                                  const std::filesystem::path& second, std::string_view secret) {
  // Any failure moves on to the second file, not just a wrong password, and the first error is
  // lost. A secret that check_secret refuses is refused again there.
  if (auto key = read_master_key(first, secret)) return key;
  return read_master_key(second, secret);
}

}  // namespace velmoran::crypto
