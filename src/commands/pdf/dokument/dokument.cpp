#include "commands/pdf/dokument/dokument.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::pdf::dokument {

Result<std::vector<std::string>> generate_dokument_svg(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::string> export_dokument_pdf(host::Application&, db::DatabaseState&, std::int64_t) {
  return not_implemented();
}

}  // namespace velmoran::commands::pdf::dokument
