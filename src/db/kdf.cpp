#include "db/kdf.hpp"

// The one-shot SHA-512 calls of OpenSSL's low-level interface: with a hashed pad
// state copied per round, PBKDF2 costs a third less than OpenSSL's own, which
// goes through a whole HMAC context copy for every one of the 256,000 rounds.
// They are deprecated: the file is compiled on its own with OPENSSL_SUPPRESS_DEPRECATED
// (CMakeLists.txt), which a header takes only where it is included first.
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <fstream>

namespace velmoran::db {

namespace {

struct Wiped {
  SHA512_CTX inner{}, outer{}, round{};
  std::array<unsigned char, SHA512_CBLOCK> pad{};
  std::array<unsigned char, SHA512_DIGEST_LENGTH> u{}, t{};
  ~Wiped() { OPENSSL_cleanse(this, sizeof *this); }
};

}  // namespace

bool pbkdf2_hmac_sha512(std::string_view secret, std::span<const unsigned char> salt, int iterations,
                        std::span<unsigned char> out) {
  static_assert(SHA512_DIGEST_LENGTH == kPbkdf2MaxBytes);
  if (iterations < 1 || out.size() > kPbkdf2MaxBytes) return false;
  Wiped w;
  // HMAC's key: a secret longer than the block is hashed first, a shorter one padded with zeros.
  std::array<unsigned char, SHA512_CBLOCK> key{};
  if (secret.size() > key.size())
    SHA512(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), key.data());
  else if (!secret.empty())
    std::memcpy(key.data(), secret.data(), secret.size());
  for (std::size_t i = 0; i < key.size(); ++i) w.pad[i] = key[i] ^ 0x36;
  SHA512_Init(&w.inner);
  SHA512_Update(&w.inner, w.pad.data(), w.pad.size());
  for (std::size_t i = 0; i < key.size(); ++i) w.pad[i] = key[i] ^ 0x5c;
  SHA512_Init(&w.outer);
  SHA512_Update(&w.outer, w.pad.data(), w.pad.size());
  OPENSSL_cleanse(key.data(), key.size());

  // One block: U1 = HMAC(salt || INT(1)), Un = HMAC(Un-1), T = U1 ^ ... ^ Un.
  static constexpr unsigned char kFirstBlock[4] = {0, 0, 0, 1};
  w.round = w.inner;
  SHA512_Update(&w.round, salt.data(), salt.size());
  SHA512_Update(&w.round, kFirstBlock, sizeof kFirstBlock);
  SHA512_Final(w.u.data(), &w.round);
  w.round = w.outer;
  SHA512_Update(&w.round, w.u.data(), w.u.size());
  SHA512_Final(w.u.data(), &w.round);
  w.t = w.u;
  for (int n = 1; n < iterations; ++n) {
    w.round = w.inner;
    SHA512_Update(&w.round, w.u.data(), w.u.size());
    SHA512_Final(w.u.data(), &w.round);
    w.round = w.outer;
    SHA512_Update(&w.round, w.u.data(), w.u.size());
    SHA512_Final(w.u.data(), &w.round);
    for (std::size_t i = 0; i < w.t.size(); ++i) w.t[i] ^= w.u[i];
  }
  std::memcpy(out.data(), w.t.data(), out.size());
  return true;
}

std::string sqlcipher_raw_key(std::string_view secret, std::span<const unsigned char> salt) {
  static_assert(kSqlCipherKeyBytes <= kPbkdf2MaxBytes && kSqlCipherIterations >= 1);
  std::array<unsigned char, kSqlCipherKeyBytes> key{};
  (void)pbkdf2_hmac_sha512(secret, salt, kSqlCipherIterations, key);  // refused only outside the asserted bounds
  static constexpr char kHex[] = "0123456789abcdef";
  std::string raw = "x'";
  raw.reserve(3 + 2 * (key.size() + salt.size()));
  for (auto part : {std::span<const unsigned char>(key), salt})
    for (unsigned char b : part) {
      raw.push_back(kHex[b >> 4]);
      raw.push_back(kHex[b & 0x0f]);
    }
  raw.push_back('\'');
  OPENSSL_cleanse(key.data(), key.size());
  return raw;
}

std::optional<std::string> sqlcipher_raw_key_for_file(const std::filesystem::path& path, std::string_view secret) {
  if (secret.size() >= 2 && (secret[0] == 'x' || secret[0] == 'X') && secret[1] == '\'') return std::nullopt;
  std::array<unsigned char, kSqlCipherSaltBytes> salt{};
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.read(reinterpret_cast<char*>(salt.data()), salt.size())) return std::nullopt;
  return sqlcipher_raw_key(secret, salt);
}

}  // namespace velmoran::db
