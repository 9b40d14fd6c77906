#pragma once
// Test fixtures of the appointment, cancellation and session tests: a fresh
// installation with one patient and one therapy, and rows of the neighbouring
// areas (invoices, positions) written straight into the encrypted store.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "support/invoke.hpp"

namespace velmoran::test::records2 {

inline constexpr const char* kPassword = "termine-test-pw";
// Creates the database on the first run, unlocks it on every later one.
inline const std::string kUnlock = std::string(R"(["init_database",{"password":")") + kPassword + R"("}])";

// One harness line ["name", args].
inline std::string call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
  return nlohmann::json::array({name, args}).dump();
}

// The store of `home`, opened from the outside (no harness running).
db::Connection open(const TempHome& home);

// Runs `sql` with the texts and integers bound in order; returns the new row id.
std::int64_t insert(db::Connection& conn, const std::string& sql, const std::vector<std::string>& values);
// The single value of a one-column query as text ("NULL" for NULL; "" when no row).
std::string value(db::Connection& conn, const std::string& sql);
std::int64_t count(db::Connection& conn, const std::string& sql);

std::int64_t patient(db::Connection& conn, const std::string& name);
std::int64_t therapie(db::Connection& conn, std::int64_t patient_id);
std::int64_t termin(db::Connection& conn, const std::string& datum, const std::string& uhrzeit);
std::int64_t sitzung(db::Connection& conn, std::int64_t termin_id, std::int64_t therapie_id,
                     const std::string& goa_code);
std::int64_t rechnung(db::Connection& conn, std::int64_t patient_id, const std::string& nummer,
                      const std::string& status);
std::int64_t position(db::Connection& conn, std::int64_t rechnung_id, std::optional<std::int64_t> sitzung_id,
                      const std::string& beschreibung, double betrag);

// A home with a created database holding patient 1 ("Erika Muster") and her
// therapy 1; later runs unlock it with kUnlock.
struct World {
  TempHome home;
  World();
};

}  // namespace velmoran::test::records2
