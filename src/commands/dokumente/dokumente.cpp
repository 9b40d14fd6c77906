#include "commands/dokumente/dokumente.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::dokumente {

Result<std::vector<records::Dokument>> get_dokumente(db::DatabaseState&) { return not_implemented(); }
Result<std::vector<records::Dokument>> get_dokumente_by_patient(db::DatabaseState&, std::int64_t) {
  return not_implemented();
}
Result<records::Dokument> get_dokument(db::DatabaseState&, std::int64_t) { return not_implemented(); }
Result<std::int64_t> create_dokument(db::DatabaseState&, const records::NewDokument&) { return not_implemented(); }
Status update_dokument(db::DatabaseState&, std::int64_t, const records::NewDokument&) { return not_implemented(); }
Status delete_dokument(db::DatabaseState&, std::int64_t) { return not_implemented(); }

}  // namespace velmoran::commands::dokumente
