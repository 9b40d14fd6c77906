#include "commands/rechnungen/rechnungen.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::rechnungen {

Result<std::vector<records::Rechnung>> get_rechnungen(db::DatabaseState&) { return not_implemented(); }
Result<records::Rechnung> get_rechnung(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::vector<records::Rechnung>> get_rechnungen_by_patient(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}
Result<std::int64_t> create_rechnung(db::DatabaseState&, const records::NewRechnung&) { return not_implemented(); }
Status update_rechnung(db::DatabaseState&, std::int64_t, const records::UpdateRechnung&) {
  return not_implemented();
}
Status delete_rechnung(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::string> send_rechnung(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::optional<std::int64_t>> change_rechnung_status(db::DatabaseState&, std::int64_t, RechnungStatus) {
  return not_implemented();
}
Result<double> calculate_rechnung_total(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::vector<records::RechnungsPosition>> get_rechnungs_positionen(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}
Result<std::int64_t> create_rechnungs_position(db::DatabaseState&, const records::NewRechnungsPosition&) {
  return not_implemented();
}
Status update_rechnungs_position(db::DatabaseState&, std::int64_t, const records::NewRechnungsPosition&) {
  return not_implemented();
}
Status delete_rechnungs_position(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::vector<records::UeberfaelligeRechnung>> get_ueberfaellige_rechnungen(db::DatabaseState&) {
  return not_implemented();
}
Result<std::vector<records::Sitzung>> get_unbilled_sitzungen(db::DatabaseState&, std::optional<std::int64_t>) {
  return not_implemented();
}
Result<double> calculate_sitzung_betrag(db::DatabaseState&, std::int64_t) { return not_implemented(); }

}  // namespace velmoran::commands::rechnungen
