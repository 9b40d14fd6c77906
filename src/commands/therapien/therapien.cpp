#include "commands/therapien/therapien.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::therapien {

Result<std::vector<records::Therapie>> get_therapien(db::DatabaseState&) { return not_implemented(); }
Result<records::Therapie> get_therapie(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::vector<records::Therapie>> get_therapien_by_patient(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}
Result<std::int64_t> create_therapie(db::DatabaseState&, const records::NewTherapie&) { return not_implemented(); }
Status update_therapie(db::DatabaseState&, std::int64_t, const records::NewTherapie&) { return not_implemented(); }
Status delete_therapie(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<records::TherapieDeletionSummary> get_therapie_deletion_summary(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}

}  // namespace velmoran::commands::therapien
