#pragma once
// Fixtures of the appointment, cancellation and session tests: an installation
// with a patient and a therapy made through the commands, and rows of the
// neighbouring areas (invoices, positions) written straight into the store.
#include <cstdint>
#include <optional>
#include <string>

#include "support/records1_store.hpp"

namespace velmoran::test::records2 {

// A home whose database holds patient 1 ("Erika Muster") with her therapy 1
// (create_patient opens one); calls
// run with run_unlocked(world.home, …).
struct World {
  TempHome home;
  World();
};

// Rows inserted with the store's own connection; each answers its new id.
std::int64_t termin(Store& store, const std::string& datum, const std::string& uhrzeit);
std::int64_t sitzung(Store& store, std::int64_t termin_id, std::int64_t therapie_id, const std::string& goa_code);
std::int64_t rechnung(Store& store, std::int64_t patient_id, const std::string& nummer, const std::string& status);
std::int64_t position(Store& store, std::int64_t rechnung_id, std::optional<std::int64_t> sitzung_id,
                      const std::string& beschreibung, const std::string& betrag);

}  // namespace velmoran::test::records2
