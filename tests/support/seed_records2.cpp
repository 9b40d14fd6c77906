/*
 * Seeds rows for the appointment and session tests. World makes its patient through the commands,
 * while the other functions insert straight into the tables and answer the new id, which callers
 * pass on as a link: an invoice's id to its position, for instance. Direct inserts allow states
 * such as a sent invoice without running the billing steps.
 */
#include "support/seed_records2.hpp"

#include <gtest/gtest.h>

namespace velmoran::test::records2 {

namespace {

// Test values are fixed words and numbers: quoting them is enough here.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// SQLite keeps the last row id per connection, so it must be read from the same store, before
// another insert.
std::int64_t inserted(Store& store, const std::string& sql) {
  store.exec(sql);
  return store.count("SELECT last_insert_rowid()");
}

}  // namespace

World::World() {
  const auto r =
      run_unlocked(home, {create_patient("Erika Muster"), call("get_therapien_by_patient", {{"patientId", 1}})});
  EXPECT_EQ(r.at(0).text, "1");
  EXPECT_EQ(r.at(1).value.size(), 1u) << "a new patient comes with a therapy: " << r.at(1).text;
}

std::int64_t termin(Store& store, const std::string& datum, const std::string& uhrzeit) {
  return inserted(store,
                  "INSERT INTO termine (datum, uhrzeit) VALUES (" + quoted(datum) + ", " + quoted(uhrzeit) + ")");
}

std::int64_t sitzung(Store& store, std::int64_t termin_id, std::int64_t therapie_id, const std::string& goa_code) {
  return inserted(store, "INSERT INTO sitzungen (termin_id, therapie_id, goa_code) VALUES (" +
                             std::to_string(termin_id) + ", " + std::to_string(therapie_id) + ", " + quoted(goa_code) +
                             ")");
}

// The invoice date is fixed; tests choose only the patient, number and status.
std::int64_t rechnung(Store& store, std::int64_t patient_id, const std::string& nummer, const std::string& status) {
  return inserted(store, "INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) VALUES (" +
                             std::to_string(patient_id) + ", " + quoted(nummer) + ", '2024-04-01', " + quoted(status) +
                             ")");
}

std::int64_t position(Store& store, std::int64_t rechnung_id, std::optional<std::int64_t> sitzung_id,
                      const std::string& beschreibung, const std::string& betrag) {
  // Without a session the link is written as NULL. betrag goes in unquoted, so it must be a number
  // in SQL form such as "92.5".
  return inserted(store, "INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, betrag) VALUES (" +
                             std::to_string(rechnung_id) + ", " +
                             (sitzung_id ? std::to_string(*sitzung_id) : std::string("NULL")) + ", " +
                             quoted(beschreibung) + ", " + betrag + ")");
}

}  // namespace velmoran::test::records2
