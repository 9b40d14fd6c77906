#include "commands/pdf/mahnung/mahnung.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::pdf::mahnung {

Result<std::vector<std::string>> generate_mahnung_svg(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::string> export_mahnung_pdf(host::Application&, db::DatabaseState&, std::int64_t) {
  return not_implemented();
}

}  // namespace velmoran::commands::pdf::mahnung
