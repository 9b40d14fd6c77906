/*
 * Sends batches of JSON commands to the application in a temporary home and checks the replies
 * together with what is left on disk. Replies come back in the order of the commands, so r[n]
 * answers the n-th one. The files in the home carry the state from one invoke to the next: a
 * password set in one batch is tried in a later one. The tests therefore compare file modes, key
 * file bytes and log lines as well as reply texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "helpers/invoke.hpp"
#include "helpers/process.hpp"
#include "helpers/temp_dir.hpp"

namespace fs = std::filesystem;
using velmoran::test::invoke;
using velmoran::test::read_file;
using velmoran::test::TempHome;

namespace {

const std::string kCreate = R"(["init_database",{"password":"it's-geheim"}])";
// init_database creates the database on the first call and unlocks it afterwards, so both names
// hold the same command. It copies kCreate and must stay below it.
const std::string kUnlock = kCreate;

unsigned mode_of(const fs::path& p) {
  // Zeroed first, so a missing file gives mode 0 and fails the comparison instead of reading
  // garbage.
  struct stat st {};
  stat(p.c_str(), &st);
  // Drops the file type bits: 0100600 becomes 0600.
  return st.st_mode & 0777;
}

std::string recovery_code_of(const velmoran::test::InvokeReply& r) {
  // Only for the reply that created the database: an unlock answers null here, which is not a
  // string.
  return r.value["recovery_code"].get<std::string>();
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(Lifecycle, CreateLockUnlockSequence) {
  TempHome home;
  // The wrong password comes after a lock, so it is judged against the stored key and not against
  // an open session.
  const auto r =
      invoke(home, {R"(["database_exists",{}])", R"(["get_database_path",{}])", kCreate,
                    R"(["is_database_initialized",{}])", R"(["lock_database",{}])", R"(["is_database_initialized",{}])",
                    R"(["init_database",{"password":"wrong-one"}])", kUnlock, R"(["lock_database",{}])"});
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0].text, "false");
  EXPECT_EQ(r[1].value, (home.app_data() / "velmoran.db").string());
  ASSERT_TRUE(r[2].ok) << r[2].text;
  EXPECT_EQ(r[2].value["message"], "Database created and encrypted successfully");
  // Four groups of four symbols from an alphabet of 32, which leaves out I, O, 0 and 1.
  EXPECT_TRUE(std::regex_match(recovery_code_of(r[2]), std::regex("^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){3}$")));
  EXPECT_EQ(r[3].text, "true");
  EXPECT_EQ(r[4].text, "null");
  EXPECT_EQ(r[5].text, "false");
  EXPECT_EQ(r[6].text, R"({"type":"WrongPassword"})");
  EXPECT_EQ(
      r[7].text,
      R"({"message":"Database unlocked successfully","recovery_code":null,"missing_invoice_numbers":null,"restored_numbers_unknown":false})");

  const fs::path dir = home.app_data();
  EXPECT_EQ(mode_of(dir), 0700u);
  for (const char* f : {"velmoran.db", "password.key", "recovery.key"}) EXPECT_EQ(mode_of(dir / f), 0600u) << f;
  // An unencrypted SQLite file begins with this text.
  EXPECT_FALSE(read_file(dir / "velmoran.db").starts_with("SQLite format 3"));

  const std::string log = read_file(dir / "logs/velmoran.log");
  EXPECT_EQ(log.find("it's-geheim"), std::string::npos);
  EXPECT_EQ(log.find(recovery_code_of(r[2])), std::string::npos);
  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    for (auto pos = log.find(s); pos != std::string::npos; pos = log.find(s, pos + 1)) ++n;
    return n;
  };
  // The refused login in between adds none: it fails before a pool is created.
  EXPECT_EQ(count("Acquiring database connection from pool"), 30u) << "15 per unlock, two unlocks";
  // Creation starts from NoneSet and the later unlock from Inside(24), but both end at 24: one,
  // one and two lines.
  EXPECT_EQ(count("Current schema version: NoneSet"), 1u);
  EXPECT_EQ(count("Current schema version: Inside(24)"), 1u);
  EXPECT_EQ(count("Schema version after migrations: Inside(24)"), 2u);
  EXPECT_EQ(count("[WARN][velmoran_lib::commands::database] Failed login attempt: wrong password"), 1u);
  EXPECT_EQ(count("[INFO][velmoran_lib::commands::database] Database locked"), 2u);
  // No master key (64 hex characters) anywhere in the log.
  EXPECT_FALSE(std::regex_search(log, std::regex("[0-9a-f]{64}")));

  // The successful unlock's steps, in their order.
  std::size_t at = log.rfind("[DEBUG][velmoran_lib::commands::database] Unlocking existing database");
  // rfind took the last such line, so the log of the creating run cannot stand in for a step
  // below.
  ASSERT_NE(at, std::string::npos);
  for (const char* step : {"[DEBUG][velmoran_lib::commands::database] Password verified successfully",
                           "[INFO][velmoran_lib::commands::database] Database unlocked successfully",
                           "[DEBUG][velmoran_lib::db] Creating database connection pool",
                           "[DEBUG][velmoran_lib::db] Acquiring database connection from pool",
                           "[DEBUG][velmoran_lib::crypto] SQLCipher encryption initialized for connection",
                           "[INFO][velmoran_lib::db] Database connection pool created: path=",
                           "[INFO][velmoran_lib::db] Current schema version: Inside(24)",
                           "[INFO][velmoran_lib::db] Schema version after migrations: Inside(24)",
                           "[INFO][velmoran_lib::db] Database initialized (migrations applied, defaults seeded)",
                           "[INFO][velmoran_lib::commands::database] Database locked"}) {
    // Searching on from the previous hit makes the order count; other lines may lie between two
    // steps.
    const std::size_t next = log.find(step, at);
    ASSERT_NE(next, std::string::npos) << step;
    at = next;
  }

  // A key file others may read (a copy put back by hand) is the owner's alone again
  // once an unlock opens it.
  fs::permissions(dir / "password.key", fs::perms(0644));
  ASSERT_TRUE(invoke(home, {kUnlock}).at(0).ok);
  EXPECT_EQ(mode_of(dir / "password.key"), 0600u);
}

TEST(Lifecycle, PasswordChangeAndResetKeepTheDatabaseAndTheOldFileSafe) {
  TempHome home;
  const fs::path dir = home.app_data();
  auto created = invoke(home, {kCreate, R"(["lock_database",{}])"});
  ASSERT_TRUE(created[0].ok);
  const std::string code = recovery_code_of(created[0]);
  // The key file is compared byte by byte, so even a rewrite with the same password would show.
  const std::string key_before = read_file(dir / "password.key");

  auto r = invoke(home, {R"(["change_database_password",{"oldPassword":"nope","newPassword":"neu-passwort"}])",
                         R"(["change_database_password",{"oldPassword":"it's-geheim","newPassword":""}])"});
  EXPECT_EQ(r[0].text, R"({"type":"WrongPassword"})");
  EXPECT_EQ(r[1].value["type"], "Validation");
  EXPECT_EQ(read_file(dir / "password.key"), key_before);

  // A failure while the new key file is written leaves the old one valid.
  fs::create_directories(dir / "password.key.new/blocker");
  // password.key.new is now a directory with an entry in it, so no file can be written under that
  // name. The change fails, and the old password must still unlock in the same batch.
  r = invoke(home,
             {R"(["change_database_password",{"oldPassword":"it's-geheim","newPassword":"neu-passwort"}])", kUnlock});
  EXPECT_FALSE(r[0].ok);
  EXPECT_TRUE(r[1].ok) << r[1].text;
  EXPECT_EQ(read_file(dir / "password.key"), key_before);
  fs::remove_all(dir / "password.key.new");

  r = invoke(home, {R"(["change_database_password",{"oldPassword":"it's-geheim","newPassword":"neu-passwort"}])",
                    kUnlock, R"(["init_database",{"password":"neu-passwort"}])"});
  EXPECT_EQ(r[0].text, R"("Passwort erfolgreich geändert.")");
  EXPECT_EQ(r[1].text, R"({"type":"WrongPassword"})");
  EXPECT_TRUE(r[2].ok) << r[2].text;

  // Taken after the password change. The resets below must leave these bytes alone, as only the
  // way to the master key changes and the data is not encrypted again.
  const std::string db_before = read_file(dir / "velmoran.db");
  // The code as it is typed back: without hyphens, with spaces, in lower case.
  std::string bare = code;
  std::erase(bare, '-');
  // The groups start at 0, 5, 10 and 15. The last two are joined without any separator, so this
  // mixes single, double and absent spaces.
  const std::string spaced = code.substr(0, 4) + " " + code.substr(5, 4) + "  " + code.substr(10, 4) + code.substr(15);
  const std::string reset_ok =
      R"("Password has been reset successfully. Please unlock the database with your new password.")";
  // Five resets with one code: using it does not spend it.
  for (const std::string& typed : {lower(code), bare, " " + spaced + " ", lower(bare), code}) {
    r = invoke(home, {R"(["reset_password_with_recovery_code",{"recoveryCode":")" + typed +
                      R"(","newPassword":"dritte-fassung"}])"});
    EXPECT_EQ(r[0].text, reset_ok) << typed;
  }
  // One symbol too many or a wrong symbol is a wrong code, not a shortened one.
  std::string wrong = bare;
  // Always a different symbol, and one from the code's alphabet, so the code stays well formed and
  // is merely wrong.
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  // In turn 17 symbols, a wrong first symbol, 15 symbols, and 16 whose last is outside the
  // alphabet.
  for (const std::string& typed : {bare + "A", wrong, bare.substr(0, 15), bare.substr(0, 15) + "1"}) {
    r = invoke(home, {R"(["reset_password_with_recovery_code",{"recoveryCode":")" + typed +
                      R"(","newPassword":"vierte-fassung"}])"});
    EXPECT_EQ(r[0].text, R"({"type":"WrongPassword"})") << typed;
  }
  EXPECT_EQ(read_file(dir / "velmoran.db"), db_before);
  // The password of the last accepted reset is the one that counts; the refused attempts with
  // another new password changed nothing.
  r = invoke(
      home, {R"(["init_database",{"password":"neu-passwort"}])", R"(["init_database",{"password":"dritte-fassung"}])"});
  EXPECT_EQ(r[0].text, R"({"type":"WrongPassword"})");
  EXPECT_TRUE(r[1].ok);
}

TEST(Lifecycle, RefusalsBeforeAnyFileIsTouched) {
  TempHome home;
  // Nothing exists in this home yet. The recovery code has a valid form, so the refusal comes from
  // the missing database.
  auto r = invoke(
      home, {R"(["init_database",{"password":""}])",
             R"(["reset_password_with_recovery_code",{"recoveryCode":"AAAA-AAAA-AAAA-AAAA","newPassword":"x"}])"});
  EXPECT_EQ(r[0].text, R"({"details":"Password must not be empty","type":"Validation"})");
  EXPECT_EQ(r[1].text, R"({"type":"DatabaseNotInitialized"})");
  EXPECT_FALSE(fs::exists(home.app_data() / "password.key"));
  EXPECT_FALSE(fs::exists(home.app_data() / "velmoran.db"));
}
