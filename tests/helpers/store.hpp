#pragma once
// The test's way into the program's database: calls through the harness after an
// unlock, and a direct connection to the same encrypted database (opened with the
// password through the key file) for seeding rows whose commands live elsewhere
// and for reading what the commands wrote.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "helpers/invoke.hpp"

namespace velmoran::test {

inline constexpr const char* kPassword = "geheim123";

// Opens the program's velmoran.db in `app_data` from the outside, as the program
// does: the master key read from password.key with `password`, then the keyed
// connection. Tests use it to seed or inspect rows no command writes yet.
db::Connection open_store(const std::filesystem::path& app_data, const std::string& password);

// Unlocks (creating the database on the first run) and runs `calls` in one harness
// run; answers the replies of `calls` only. Fails the test when the unlock fails.
std::vector<InvokeReply> run_unlocked(const TempHome& home, const std::vector<std::string>& calls);

// One call line: ["name", args].
std::string call(const std::string& name, const nlohmann::json& args = nlohmann::json::object());

// What the patient search's migration and those after it added: a test that turns
// a store back into an older one drops it first.
inline constexpr const char* kWithoutPatientSearch =
    "DROP TABLE wiederherstellung_fehlende_nummern; DROP TABLE wiederherstellungen; DROP TABLE patients_search_places; "
    "DROP INDEX idx_patients_folded_name; DROP TRIGGER patients_search_insert; "
    "DROP TRIGGER patients_search_name_update; DROP TRIGGER patients_search_ort_update; "
    "DROP TRIGGER patients_search_telefon_update; DROP TRIGGER patients_search_stale; "
    "DROP TRIGGER patients_search_delete; DROP TABLE patients_search_name; DROP TABLE patients_search_ort; "
    "DROP TABLE patients_search_telefon; DROP TABLE patients_search_pending; DROP VIEW patients_search_text; "
    "ALTER TABLE patients DROP COLUMN folded_name; ALTER TABLE patients DROP COLUMN folded_ort; "
    "ALTER TABLE patients DROP COLUMN folded_telefon;";

// A NewPatient with the given name and a fixed address; create_patient for it.
nlohmann::json new_patient(const std::string& name);
std::string create_patient(const std::string& name);

// Refusals as the page receives them.
inline constexpr const char* kForeignKeyFailed =
    R"({"details":"FOREIGN KEY constraint failed","type":"ConstraintViolation"})";
inline constexpr const char* kRecordNotFound = R"({"details":{"entity":"Record","id":0},"type":"NotFound"})";

// A call that must be refused with `error` (the AppError's JSON text).
struct Refusal {
  std::string what, line, error;
};

// In one unlocked run: `setup`, every refusal (each checked), then `after`, whose
// replies it answers.
std::vector<InvokeReply> run_refusals(const TempHome& home, const std::vector<std::string>& setup,
                                      const std::vector<Refusal>& refusals, const std::vector<std::string>& after);

// A connection of the test's own to velmoran.db in `home`, keyed like the program's.
// Use it only between harness runs.
class Store {
 public:
  explicit Store(const TempHome& home);
  void exec(const std::string& sql);
  // One text per row: the columns in their text form joined by "|", NULL as "NULL".
  std::vector<std::string> lines(const std::string& sql);
  std::int64_t count(const std::string& sql);
  // audit_logs in insertion order: action|table_name|record_id|field_name|old_value|new_value.
  std::vector<std::string> audit();

 private:
  db::Connection conn_;
};

// The program's log file in `home`.
std::string log_text(const TempHome& home);

// The AppError of a rejected reply as {"type", "details"}.
nlohmann::ordered_json error_of(const InvokeReply& reply);

}  // namespace velmoran::test
