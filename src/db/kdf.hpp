#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmoran::db {

// SQLCipher 4's key derivation: PBKDF2-HMAC-SHA512, 256,000 iterations, a 32-byte
// key and the 16-byte salt at the start of the file.
inline constexpr int kSqlCipherIterations = 256'000;
inline constexpr std::size_t kSqlCipherKeyBytes = 32;
inline constexpr std::size_t kSqlCipherSaltBytes = 16;

// The most one derivation gives: one block of PBKDF2, SHA-512's output.
inline constexpr std::size_t kPbkdf2MaxBytes = 64;

// PBKDF2-HMAC-SHA512 (RFC 8018) of `secret` and `salt`, the same bytes as OpenSSL's
// PKCS5_PBKDF2_HMAC. Refuses (false, `out` untouched) fewer than one iteration, as
// OpenSSL does, and more than kPbkdf2MaxBytes of output: only the first block is
// computed, and SQLCipher's 32-byte key needs no second one.
[[nodiscard]] bool pbkdf2_hmac_sha512(std::string_view secret, std::span<const unsigned char> salt, int iterations,
                                      std::span<unsigned char> out);

// SQLCipher's raw-key form "x'<key><salt>'" (hexadecimal) of the key that SQLCipher
// derives from the passphrase `secret` and `salt`: it keys a connection without
// another derivation. The caller wipes it.
std::string sqlcipher_raw_key(std::string_view secret, std::span<const unsigned char> salt);

// The raw key that opens the SQLCipher file at `path` as the passphrase `secret`
// would; nothing when the file has no salt yet, or when `secret` starts as a raw
// key does (SQLCipher takes such a text as it stands).
std::optional<std::string> sqlcipher_raw_key_for_file(const std::filesystem::path& path, std::string_view secret);

}  // namespace velmoran::db
