// The store as a standard SQLCipher 4 build meets it (tests/db/standard_sqlcipher.c):
// it checks, vacuums and writes patients without the program's functions, and the
// program finds what it wrote after its next unlock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/keys.hpp"
#include "helpers/invoke.hpp"
#include "helpers/process.hpp"
#include "helpers/store.hpp"
#include "json/secret.hpp"

namespace velmoran::test {
namespace {

// Writes two lower-case digits per byte, high half first: 0xAF gives kDigits[10] and kDigits[15],
// "af". The loop variable is unsigned because a negative char would shift to a negative index.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The statements' rows as the standard build prints them.
ProcessResult standard_build(const TempHome& home, const std::vector<std::string>& statements) {
  // The key is read from the store's own key file and sent as the first input line, where the tool
  // expects it in hex. If reading fails, the test is marked failed and an empty key line still
  // goes out, so the statements keep their places.
  auto key = crypto::read_master_key(home.app_data() / "password.key", kPassword);
  EXPECT_TRUE(key);
  std::string input = hex(key ? *key : std::string()) + "\n";
  if (key) json::wipe(*key);
  // The tool runs its input line by line, so a statement must not contain a line break.
  for (const auto& s : statements) input += s + "\n";
  return run_process({built_program("standard-sqlcipher"), (home.app_data() / "velmoran.db").string()}, input);
}

// Keeps the reply's order, so comparing the result also checks how the program sorts.
std::vector<std::string> names(const InvokeReply& reply) {
  std::vector<std::string> out;
  for (const auto& p : reply.value) out.push_back(p["name"]);
  return out;
}

// The literals join into a single line, as the tool needs. Only integrity_check prints, one "ok"
// for a sound database; a failed index check is an SQL error, which ends the tool with 1.
constexpr const char* kChecks =
    "PRAGMA integrity_check; "
    "INSERT INTO patients_search_name (patients_search_name, rank) VALUES ('integrity-check', 1); "
    "INSERT INTO patients_search_ort (patients_search_ort, rank) VALUES ('integrity-check', 1); "
    "INSERT INTO patients_search_telefon (patients_search_telefon, rank) VALUES ('integrity-check', 1);";

TEST(StandardBuild, ChecksVacuumsAndWritesTheStoreAndTheProgramFindsWhatItWrote) {
  TempHome home;
  nlohmann::json anna = new_patient("Anna Meier");
  anna["telefon"] = "0711 123";
  // In a new store these get ids 1, 2 and 3 in this order, so the patient inserted by the standard
  // build becomes 4, the id updated further down.
  auto first = run_unlocked(
      home, {call("create_patient", {{"patient", anna}}), create_patient("Bernd Groß"), create_patient("Dora Klein")});
  for (const auto& r : first) ASSERT_TRUE(r.ok) << r.text;

  // The second check also holds the index against the texts it was made from.
  auto run = standard_build(
      home, {kChecks, "VACUUM;",
             "INSERT INTO patients (name, geburtsdatum, telefon, strasse, plz, ort) VALUES ('Jürgen Özdemir', "
             "'1970-01-01', '030/555 66', 'Hafenweg 1', '20095', 'Lübeck');",
             "UPDATE patients SET name = 'Carla Weiß' WHERE name = 'Bernd Groß';",
             "UPDATE patients SET name = 'dora klein' WHERE name = 'Dora Klein';",
             "UPDATE patients SET telefon = '0221 98 76' WHERE name = 'Anna Meier';", kChecks, "VACUUM;"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // One "ok" for each run of kChecks, before and after the writes; VACUUM, INSERT and UPDATE print
  // no rows.
  EXPECT_EQ(run.out, "ok\nok\n");

  // Replies are matched to calls by position. The update and the delete come last, so the searches
  // and get_patients still see Anna Meier and the name as the standard build wrote it.
  auto found =
      run_unlocked(home, {call("search_patients", {{"query", "ÖZD"}}), call("search_patients", {{"query", "lubeck"}}),
                          call("search_patients", {{"query", "55566"}}), call("search_patients", {{"query", "weiss"}}),
                          call("search_patients", {{"query", "groß"}}), call("search_patients", {{"query", "9876"}}),
                          call("search_patients", {{"query", "0711"}}), call("search_patients", {{"query", "ü"}}),
                          call("get_patients"),
                          // The program's own writes after the other build's.
                          call("update_patient", {{"id", 4}, {"patient", new_patient("Jürgen Özdemir-Kaya")}}),
                          call("delete_patient", {{"id", 1}})});
  for (const auto& r : found) ASSERT_TRUE(r.ok) << r.text;
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(found[0]), Names{"Jürgen Özdemir"});
  EXPECT_EQ(names(found[1]), Names{"Jürgen Özdemir"});
  EXPECT_EQ(names(found[2]), Names{"Jürgen Özdemir"});
  EXPECT_EQ(names(found[3]), Names{"Carla Weiß"});
  // Bernd Groß was renamed to Carla Weiß, so a hit here would mean the old name had stayed in the
  // index. The search for 0711 below checks the same for Anna's replaced number.
  EXPECT_EQ(names(found[4]), Names{});
  EXPECT_EQ(names(found[5]), Names{"Anna Meier"});
  EXPECT_EQ(names(found[6]), Names{});
  EXPECT_EQ(names(found[7]), Names{"Jürgen Özdemir"});
  // Sorted without regard to case: by bytes, "dora klein" would come after "Jürgen Özdemir".
  EXPECT_EQ(names(found[8]), (Names{"Anna Meier", "Carla Weiß", "dora klein", "Jürgen Özdemir"}));

  // The pending table must be empty once the program has run, and the checks must still pass after
  // its own update and delete. Anna, id 1, is gone, so the names start with id 2.
  run = standard_build(
      home, {kChecks, "SELECT count(*) FROM patients_search_pending;", "SELECT name FROM patients ORDER BY id;"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "ok\n0\nCarla Weiß\ndora klein\nJürgen Özdemir-Kaya\n");
}

}  // namespace
}  // namespace velmoran::test
