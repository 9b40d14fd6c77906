#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database_state.hpp"
#include "error/app_error.hpp"
#include "json/value.hpp"
#include "records/practice.hpp"

// Command bodies of the treatment sessions.
namespace velmoran::commands::sitzungen {

Result<std::vector<records::Sitzung>> get_sitzungen(db::DatabaseState& db);
Result<records::Sitzung> get_sitzung(db::DatabaseState& db, std::int64_t id);
Result<std::vector<records::Sitzung>> get_sitzungen_by_therapie(db::DatabaseState& db, std::int64_t therapie_id);
Result<std::vector<records::Sitzung>> get_sitzungen_by_typ(db::DatabaseState& db, const std::string& typ);
Result<std::int64_t> create_sitzung(db::DatabaseState& db, const records::NewSitzung& sitzung);
Status update_sitzung(db::DatabaseState& db, std::int64_t id, const records::NewSitzung& sitzung);
Status delete_sitzung(db::DatabaseState& db, std::int64_t id);
// {"byType":[{"count":n,"goa_code":"870"},…]}, one element per GOÄ code; the
// objects' members come out in key order.
Result<json::Args> get_sitzung_stats(db::DatabaseState& db);
Result<std::optional<records::SitzungRechnungInfo>> get_sitzung_rechnung_info(db::DatabaseState& db,
                                                                              std::int64_t sitzung_id);

}  // namespace velmoran::commands::sitzungen
