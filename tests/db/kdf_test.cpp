// The key derivation done in-house must give exactly SQLCipher's keys: OpenSSL's
// PBKDF2 is the reference, and files SQLCipher keyed with a passphrase must open
// with the raw key derived here.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "db/kdf.hpp"
#include "db/sqlite.hpp"
#include "helpers/temp_dir.hpp"

using namespace velmoran;

namespace {

std::vector<unsigned char> reference(const std::string& secret, const std::string& salt, int iterations, int bytes) {
  std::vector<unsigned char> out(static_cast<std::size_t>(bytes));
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                              reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                              iterations, EVP_sha512(), bytes, out.data()),
            1);
  return out;
}

std::vector<unsigned char> ours(const std::string& secret, const std::string& salt, int iterations, int bytes) {
  std::vector<unsigned char> out(static_cast<std::size_t>(bytes));
  EXPECT_TRUE(db::pbkdf2_hmac_sha512(secret, {reinterpret_cast<const unsigned char*>(salt.data()), salt.size()},
                                     iterations, out));
  return out;
}

bool opens(const std::filesystem::path& path, const std::string& key) {
  auto conn = db::Connection::open(path);
  return conn && conn->key(key) && conn->exec("SELECT count(*) FROM sqlite_master");
}

}  // namespace

TEST(Kdf, SameBytesAsOpenSslPbkdf2) {
  struct Case {
    std::string secret, salt;
    int iterations, bytes;
  };
  const std::vector<Case> cases = {
      {"password", "salt", 1, 64},
      {"password", "salt", 2, 32},
      {"", "", 3, 64},                                     // empty secret and salt
      {std::string(128, 'k'), "0123456789abcdef", 7, 32},  // a secret of exactly one block
      {std::string(129, 'k'), "0123456789abcdef", 7, 32},  // longer: hashed first
      {"Ä-Passwört\xff", std::string("\0\1\2", 3), 1000, 16},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "sixteen byte sal", db::kSqlCipherIterations,
       32},  // a master key, as the unlock derives it
  };
  for (const auto& c : cases)
    EXPECT_EQ(ours(c.secret, c.salt, c.iterations, c.bytes), reference(c.secret, c.salt, c.iterations, c.bytes))
        << c.secret.size() << " bytes, " << c.iterations << " rounds";
}

// Zero rounds (OpenSSL refuses them too) and more than one block of output, which
// would need the second block this derivation does not compute: refused, and the
// output is left as it was rather than filled with a wrong key.
TEST(Kdf, RefusesZeroRoundsAndMoreThanOneBlock) {
  const unsigned char salt[] = {1, 2, 3, 4};
  unsigned char ignored[32];
  EXPECT_EQ(PKCS5_PBKDF2_HMAC("password", 8, salt, sizeof salt, 0, EVP_sha512(), sizeof ignored, ignored), 0);
  const std::vector<std::pair<int, std::size_t>> cases = {{0, 32}, {-1, 32}, {1, db::kPbkdf2MaxBytes + 1}, {1, 128}};
  for (const auto& [iterations, bytes] : cases) {
    std::vector<unsigned char> out(bytes, 0xaa);
    EXPECT_FALSE(db::pbkdf2_hmac_sha512("password", salt, iterations, out)) << iterations << " rounds, " << bytes;
    EXPECT_EQ(out, std::vector<unsigned char>(bytes, 0xaa)) << iterations << " rounds, " << bytes;
  }
  EXPECT_EQ(ours("password", "salt", 1, db::kPbkdf2MaxBytes), reference("password", "salt", 1, db::kPbkdf2MaxBytes));
}

TEST(Kdf, RawKeyOpensWhatThePassphraseKeyed) {
  test::TempDir dir;
  const auto path = dir / "key.db";
  {
    auto conn = db::Connection::open(path);
    ASSERT_TRUE(conn && conn->key("richtiges-passwort") && conn->exec("CREATE TABLE t(a)"));
  }
  const auto raw = db::sqlcipher_raw_key_for_file(path, "richtiges-passwort");
  ASSERT_TRUE(raw);
  EXPECT_TRUE(opens(path, *raw));
  const auto wrong = db::sqlcipher_raw_key_for_file(path, "falsches-passwort");
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(opens(path, *wrong)) << "a wrong passphrase stays wrong";

  // SQLCipher takes a text in raw-key form as it stands, and a file without salt has nothing to derive with.
  EXPECT_EQ(db::sqlcipher_raw_key_for_file(path, *raw), std::nullopt);
  EXPECT_EQ(db::sqlcipher_raw_key_for_file(path, "X'00'"), std::nullopt);
  test::write_file(dir / "empty.db", "");
  EXPECT_EQ(db::sqlcipher_raw_key_for_file(dir / "empty.db", "richtiges-passwort"), std::nullopt);
  EXPECT_EQ(db::sqlcipher_raw_key_for_file(dir / "missing.db", "richtiges-passwort"), std::nullopt);
}
