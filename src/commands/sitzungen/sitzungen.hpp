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
// The session screen's read: the sessions that pass its filters, newest first
// (as get_sitzungen orders them), `limit` of them from `offset`, and their number.
// `abrechnung`: "alle", "offen" (not billed and due), "abgerechnet"; `dokumentation`:
// "alle", "dokumentiert", "ohne" (not documented and due); due is on or before
// `heute` (the page's local day); `suche`: a text that the patient's name or the
// GOÄ code contains, in any case.
Result<records::SitzungenSeite> get_sitzungen_seite(db::DatabaseState& db, const std::string& abrechnung,
                                                    const std::string& dokumentation,
                                                    const std::optional<std::string>& suche, const std::string& heute,
                                                    std::int64_t offset, std::int64_t limit);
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
