#include "commands/pdf/patientenakte/patientenakte.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::pdf::patientenakte {

Result<std::string> export_patient_pdf(host::Application&, db::DatabaseState&, std::int64_t) {
  return not_implemented();
}
Result<std::string> export_patient_json(host::Application&, db::DatabaseState&, std::int64_t) {
  return not_implemented();
}

}  // namespace velmoran::commands::pdf::patientenakte
