#include "support/seed_records2.hpp"

#include <stdexcept>

#include "support/store_access.hpp"

namespace velmoran::test::records2 {

namespace {

db::Statement prepared(db::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  if (!st) throw std::runtime_error(sql + ": " + st.error().message);
  return std::move(*st);
}

}  // namespace

db::Connection open(const TempHome& home) { return open_store(home.app_data(), kPassword); }

std::int64_t insert(db::Connection& conn, const std::string& sql, const std::vector<std::string>& values) {
  auto st = prepared(conn, sql);
  for (std::size_t i = 0; i < values.size(); ++i) st.bind(static_cast<int>(i) + 1, values[i]);
  if (auto r = st.run(); !r) throw std::runtime_error(sql + ": " + r.error().message);
  return conn.last_insert_rowid();
}

std::string value(db::Connection& conn, const std::string& sql) {
  auto st = prepared(conn, sql);
  auto has = st.step();
  if (!has) throw std::runtime_error(sql + ": " + has.error().message);
  if (!*has) return "";
  return st.is_null(0) ? "NULL" : st.text(0);
}

std::int64_t count(db::Connection& conn, const std::string& sql) { return std::stoll(value(conn, sql)); }

std::int64_t patient(db::Connection& conn, const std::string& name) {
  return insert(conn, "INSERT INTO patients (name, geburtsdatum, strasse, plz, ort) VALUES (?, '1980-05-01', "
                      "'Hauptstr. 1', '10115', 'Berlin')",
                {name});
}

std::int64_t therapie(db::Connection& conn, std::int64_t patient_id) {
  return insert(conn, "INSERT INTO therapien (patient_id, start_datum, status) VALUES (?, '2024-01-01', 'laufend')",
                {std::to_string(patient_id)});
}

std::int64_t termin(db::Connection& conn, const std::string& datum, const std::string& uhrzeit) {
  return insert(conn, "INSERT INTO termine (datum, uhrzeit) VALUES (?, ?)", {datum, uhrzeit});
}

std::int64_t sitzung(db::Connection& conn, std::int64_t termin_id, std::int64_t therapie_id,
                     const std::string& goa_code) {
  return insert(conn, "INSERT INTO sitzungen (termin_id, therapie_id, goa_code) VALUES (?, ?, ?)",
                {std::to_string(termin_id), std::to_string(therapie_id), goa_code});
}

std::int64_t rechnung(db::Connection& conn, std::int64_t patient_id, const std::string& nummer,
                      const std::string& status) {
  return insert(conn,
                "INSERT INTO rechnungen (patient_id, rechnungsnummer, rechnungsdatum, status) "
                "VALUES (?, ?, '2024-04-01', ?)",
                {std::to_string(patient_id), nummer, status});
}

std::int64_t position(db::Connection& conn, std::int64_t rechnung_id, std::optional<std::int64_t> sitzung_id,
                      const std::string& beschreibung, double betrag) {
  auto st = prepared(conn,
                     "INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, betrag) "
                     "VALUES (?, ?, ?, ?)");
  st.bind(1, rechnung_id).bind(2, sitzung_id).bind(3, beschreibung).bind(4, betrag);
  if (auto r = st.run(); !r) throw std::runtime_error("position: " + r.error().message);
  return conn.last_insert_rowid();
}

World::World() {
  const auto r = invoke(home, {kUnlock});
  if (r.size() != 1 || !r[0].ok) throw std::runtime_error("database not created");
  auto conn = open(home);
  patient(conn, "Erika Muster");
  therapie(conn, 1);
}

}  // namespace velmoran::test::records2
