#pragma once
// The master key of velmoran.db, the recovery code, and the two key files
// (password.key, recovery.key) that hold the master key. A key file is an
// SQLCipher database with SQLCipher 4's default settings, keyed with its secret,
// holding one table `keystore` with one row.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "error/app_error.hpp"

namespace velmoran::crypto {

// 32 random bytes as 64 lower-case hexadecimal characters.
std::string generate_master_key();

// 16 symbols of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789" in four groups of four joined
// by "-" (19 characters). The whole text, hyphens included, is the secret.
std::string generate_recovery_code();

// A code as a person types it back: white space and hyphens anywhere, letters in
// either case. When what is left is 16 symbols of the alphabet, the code in its
// written form (four groups joined by "-"); otherwise the text unchanged, so that
// it stays a wrong secret.
std::string canonical_recovery_code(std::string_view typed);

// n symbols, each drawn uniformly from the recovery-code alphabet.
std::string random_code_chars(std::size_t n);

// Secrets reach SQLCipher as their bytes. A U+0000 inside one would derive a key
// that the same text given as SQL (which ends at the NUL) never reaches, so such
// secrets are refused with Validation before any file is touched.
Status check_secret(std::string_view secret);

// Writes a new key file holding `master_key`, keyed with `secret`. Never
// overwrites: on an existing key file it fails (Sql for another secret,
// ConstraintViolation for the same one) and leaves the file as it was. An empty
// secret is refused (SQLCipher would not encrypt), as is one with U+0000.
Status create_keystore(const std::filesystem::path& path, std::string_view secret, std::string_view master_key);

struct CreatedKeys {
  std::string master_key;
  std::string recovery_code;
};

// Makes a master key and a recovery code and writes password.key (keyed with the
// password), then recovery.key (keyed with the code). The first failure is
// returned; a password.key already written stays.
Result<CreatedKeys> create_key_files(const std::filesystem::path& password_key,
                                     const std::filesystem::path& recovery_key, std::string_view password);

// Whether `secret` opens the key file. A missing path is created as an empty
// file, which every secret opens. Errors: Validation for a refused secret; any
// other engine error comes back as Sql with the engine's message, neither
// converted nor logged (callers report it as Crypto).
Result<bool> verify_database_key(const std::filesystem::path& path, std::string_view secret);

// The master key held by the key file. WrongPassword when the secret does not
// open it (nothing logged); other errors through from_sql_error (an empty file:
// Sql for the missing table).
Result<std::string> read_master_key(const std::filesystem::path& path, std::string_view secret);

// A key file opened and keyed once, so that checking the secret and reading the
// master key share one key derivation. verify() answers as verify_database_key,
// read_master_key() as the free function of the same name.
class OpenedKeyFile {
 public:
  // Never fails: an error of the opening or keying is kept and reported by the
  // calls below. The secret must have passed check_secret.
  static OpenedKeyFile open(const std::filesystem::path& path, std::string_view secret);

  Result<bool> verify();
  Result<std::string> read_master_key();
  void close() { conn_.reset(); }

 private:
  std::optional<db::Connection> conn_;  // set when opened and keyed
  std::optional<DbError> open_error_;
  std::optional<DbError> key_error_;
};

// read_master_key on `first`; on any failure, on `second` with the same secret,
// whose result is the result.
Result<std::string> read_master_key_with_fallback(const std::filesystem::path& first,
                                                  const std::filesystem::path& second, std::string_view secret);

// The store recognises its own recovery.key (which only the recovery code opens)
// by the SHA-256 of the file's bytes, kept in app_settings: under the first name
// always, under the second only while recovery.key is being replaced.
inline constexpr std::string_view kRecoveryKeyDigest = "recovery_key_sha256";
inline constexpr std::string_view kRecoveryKeyDigestNext = "recovery_key_sha256.next";

// The SHA-256 of the file's bytes, as 64 lower-case hexadecimal characters.
Result<std::string> file_digest(const std::filesystem::path& path);

// The recovery-key digests the store keeps (none for a store written before it
// kept them, or before app_settings existed).
Result<std::vector<std::string>> recovery_key_digests(db::Connection& store);

// Sets the digest under `name`; an empty digest removes it.
db::DbStatus set_recovery_key_digest(db::Connection& store, std::string_view name, std::string_view digest);

}  // namespace velmoran::crypto
