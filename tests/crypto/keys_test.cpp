/*
 * Checks how the master key is created and kept: in two encrypted databases, one opened by the
 * password and one by the recovery code, both giving the same key. The tests write real key files
 * into a temporary folder of their own and open them with right, wrong, altered and malformed
 * secrets. A secret that does not decrypt gives false or wrong_password, a failure of the database
 * is an error of its own kind, and a malformed secret is refused as Validation before a file
 * exists. No test depends on another.
 */
#include "crypto/keys.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <set>

#include "db/store_fixtures.hpp"
#include "host/logging.hpp"
#include "helpers/log_capture.hpp"

namespace velmoran::crypto {
namespace {

using test::TempDir;
using velmoran::test::LogCapture;
namespace fs = std::filesystem;

TEST(Secrets, MasterKeyAndRecoveryCodeHaveTheirForm) {
  // 64 lower-case hex digits stand for 32 bytes.
  const std::regex key_form("^[0-9a-f]{64}$");
  // Four groups of four symbols out of 24 letters and 8 digits. I, O, 0 and 1 are left out, which
  // makes 32 symbols, or 5 bits each and 80 bits for a code.
  const std::regex code_form("^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){3}$");
  std::set<std::string> keys, codes;
  std::set<char> symbols;
  for (int i = 0; i < 300; ++i) {
    const std::string key = generate_master_key();
    const std::string code = generate_recovery_code();
    EXPECT_TRUE(std::regex_match(key, key_form)) << key;
    EXPECT_TRUE(std::regex_match(code, code_form)) << code;
    keys.insert(key);
    codes.insert(code);
    for (char c : code)
      if (c != '-') symbols.insert(c);
  }
  // A set drops duplicates, so 300 entries mean that no key came twice.
  EXPECT_EQ(keys.size(), 300u);
  EXPECT_EQ(codes.size(), 300u);
  EXPECT_EQ(symbols.size(), 32u);  // 4800 draws reach every symbol of the alphabet
  EXPECT_EQ(random_code_chars(0), "");
  EXPECT_EQ(random_code_chars(7).size(), 7u);
}

TEST(KeyFiles, PasswordWithSingleQuoteWorksAndMatchesThePragmaKey) {
  TempDir dir;
  const auto path = dir / "password.key";
  const std::string password = "it's O'Brien's";
  const std::string master = generate_master_key();
  ASSERT_TRUE(create_keystore(path, password, master));
  EXPECT_EQ(verify_database_key(path, password), true);
  EXPECT_EQ(read_master_key(path, password), master);

  // The same text given as a PRAGMA key statement opens the file: keying by bytes
  // derives the same key.
  auto conn = test::check(db::Connection::open(path), "open");
  // A quote inside an SQL literal is doubled, so SQLCipher receives the same 14 bytes as the
  // password above. The key has to be set before the first read of the file.
  test::check(conn.exec("PRAGMA key = 'it''s O''Brien''s'"), "pragma key");
  EXPECT_EQ(test::query_text(conn, "SELECT masterkey FROM keystore WHERE id = 1"), master);
}

TEST(KeyFiles, OpenOnlyWithTheirExactSecretAndAreEncrypted) {
  TempDir dir;
  const auto pw_key = dir / "password.key";
  const auto rc_key = dir / "recovery.key";
  auto keys = create_key_files(pw_key, rc_key, "richtiges Passwort");
  ASSERT_TRUE(keys) << keys.error().to_string();

  for (const auto& file : {pw_key, rc_key}) {
    const std::string bytes = test::read_bytes(file);
    // substr and the comparison below need a file that has at least its first 16 bytes.
    ASSERT_GE(bytes.size(), 16u);
    // A plain SQLite file starts with this text, while SQLCipher keeps its salt in those first 16
    // bytes.
    EXPECT_NE(bytes.substr(0, 15), "SQLite format 3");
    EXPECT_EQ(bytes.find(keys->master_key), std::string::npos);
    int status = 0;
    // The ordinary sqlite3 shell has no key and must fail. Its message goes to stderr, hence the
    // redirection into the captured output.
    const std::string out =
        test::run_command("sqlite3 '" + file.string() + "' 'SELECT count(*) FROM sqlite_master;' 2>&1", &status);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("file is not a database"), std::string::npos) << out;
  }

  // Capturing starts only after the files are created, so any line it holds comes from the two
  // wrong attempts.
  LogCapture capture;
  EXPECT_EQ(verify_database_key(pw_key, "falsches Passwort"), false);
  EXPECT_EQ(read_master_key(pw_key, "falsches Passwort"), std::unexpected(AppError::wrong_password()));
  EXPECT_TRUE(capture.lines().empty()) << "a wrong secret is not logged";

  const std::string& code = keys->recovery_code;
  EXPECT_EQ(read_master_key(rc_key, code), keys->master_key);
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string no_hyphens;
  for (char c : code)
    if (c != '-') no_hyphens += c;
  // The code is used exactly as typed: neither lower case nor missing hyphens are put right before
  // the key is derived.
  for (const auto& typed : {lower, no_hyphens}) {
    EXPECT_EQ(verify_database_key(rc_key, typed), false) << typed;
    EXPECT_EQ(read_master_key(rc_key, typed), std::unexpected(AppError::wrong_password())) << typed;
  }

  // The code opens the database through the fallback when password.key gives no key.
  EXPECT_EQ(read_master_key_with_fallback(pw_key, rc_key, code), keys->master_key);
  EXPECT_EQ(read_master_key_with_fallback(pw_key, rc_key, "falsch"), std::unexpected(AppError::wrong_password()));
}

TEST(KeyFiles, MissingPathVerifiesTrueAndLeavesAnEmptyFile) {
  TempDir dir;
  const auto path = dir / "password.key";
  // Opening creates the missing file, and an empty database has no page to decrypt, so any secret
  // fits. True says something about the secret only if the file was there before.
  EXPECT_EQ(verify_database_key(path, "irgendwas"), true);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  auto read = read_master_key(path, "irgendwas");
  ASSERT_FALSE(read);
  // Reading goes one step further and misses the table, which is a database error and not a wrong
  // password.
  EXPECT_EQ(read.error().kind(), AppError::Kind::Sql);
  EXPECT_EQ(read.error().details(), "no such table: keystore");
}

TEST(KeyFiles, DamagedFileAnswersLikeAWrongSecretOtherFailuresAreErrors) {
  TempDir dir;
  const auto path = dir / "password.key";
  // The temporary stream closes at the end of the statement, so all 4096 bytes are on disk before
  // the file is opened. Bytes that do not decrypt cannot be told from a wrong secret.
  std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
  EXPECT_EQ(verify_database_key(path, "irgendwas"), false);
  EXPECT_EQ(read_master_key(path, "irgendwas"), std::unexpected(AppError::wrong_password()));

  // A folder where the key file should be is no wrong password.
  auto verified = verify_database_key(dir.path(), "irgendwas");
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().kind(), AppError::Kind::Sql);
  auto read = read_master_key(dir.path(), "irgendwas");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), AppError::Kind::Sql);
}

TEST(KeyFiles, CreateKeystoreNeverOverwrites) {
  TempDir dir;
  const auto path = dir / "password.key";
  const std::string master = generate_master_key();
  ASSERT_TRUE(create_keystore(path, "erstes", master));
  const std::string before = test::read_bytes(path);

  // Another secret does not decrypt the file: refused as a database error (SQLCipher
  // answers the table's creation with another text than a read's "file is not a database").
  auto other = create_keystore(path, "zweites", generate_master_key());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind(), AppError::Kind::Sql);
  auto same = create_keystore(path, "erstes", generate_master_key());
  ASSERT_FALSE(same);
  // With the right secret the file does open, and it is a constraint that keeps the second key
  // out.
  EXPECT_EQ(same.error().kind(), AppError::Kind::ConstraintViolation);

  // Both refused attempts leave the file the same byte for byte, so the first key can still be
  // read.
  EXPECT_EQ(test::read_bytes(path), before);
  EXPECT_EQ(read_master_key(path, "erstes"), master);
}

TEST(KeyFiles, RefusesNulAndEmptySecretsBeforeTouchingAFile) {
  TempDir dir;
  const auto path = dir / "password.key";
  // The length is given because the text would otherwise end at the NUL and become a plain "abc".
  const std::string with_nul("abc\0def", 7);
  const auto refused = [](const AppError& e) { return e.kind() == AppError::Kind::Validation; };

  auto created = create_keystore(path, with_nul, generate_master_key());
  ASSERT_FALSE(created);
  EXPECT_TRUE(refused(created.error())) << created.error().to_string();
  auto empty = create_keystore(path, "", generate_master_key());
  ASSERT_FALSE(empty);
  EXPECT_TRUE(refused(empty.error())) << empty.error().to_string();
  auto files = create_key_files(path, dir / "recovery.key", with_nul);
  ASSERT_FALSE(files);
  EXPECT_TRUE(refused(files.error()));

  auto verified = verify_database_key(path, with_nul);
  ASSERT_FALSE(verified);
  EXPECT_TRUE(refused(verified.error()));
  auto read = read_master_key(path, with_nul);
  ASSERT_FALSE(read);
  EXPECT_TRUE(refused(read.error()));
  auto fallback = read_master_key_with_fallback(path, dir / "recovery.key", with_nul);
  ASSERT_FALSE(fallback);
  EXPECT_TRUE(refused(fallback.error()));

  // Merely opening a missing path would leave an empty file, so its absence shows that the secrets
  // were checked first.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(dir / "recovery.key"));
}

}  // namespace
}  // namespace velmoran::crypto
