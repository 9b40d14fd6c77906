#include "commands/pdf/rechnung/rechnung.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::pdf::rechnung {

Result<std::vector<std::string>> generate_rechnung_svg(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::string> export_rechnung_pdf(host::Application&, db::DatabaseState&, std::int64_t, const std::string&) {
  return not_implemented();
}

}  // namespace velmoran::commands::pdf::rechnung
