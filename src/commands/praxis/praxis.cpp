#include "commands/praxis/praxis.hpp"

#include "commands/shared/praxis.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"

namespace velmoran::commands::praxis {

using shared::kPraxisStatement;
using shared::map_praxis_stammdaten_row;

namespace {

constexpr std::string_view kTable = "praxis_stammdaten";

// ?1 to ?20 are the fields of UpdatePraxisStammdaten in their order.
Status write_row(db::Connection& conn, std::string_view sql, const records::UpdatePraxisStammdaten& s) {
  return db::execute(conn, sql, s.praxisname, s.inhaber, s.titel, s.strasse, s.plz, s.ort, s.telefon, s.email,
                     s.steuernummer, s.bank_name, s.bank_iban, s.bank_bic, s.default_steigerungsfaktor,
                     s.zahlungsfrist_tage, s.mahnfrist_tage, s.mahngebuehr_1, s.mahngebuehr_2, s.mahngebuehr_3,
                     s.arbeitszeit_start, s.arbeitszeit_ende);
}

constexpr std::string_view kUpdate =
    "UPDATE praxis_stammdaten SET praxisname = ?1, inhaber = ?2, titel = ?3, strasse = ?4, plz = ?5,\n"
    "ort = ?6, telefon = ?7, email = ?8, steuernummer = ?9, bank_name = ?10, bank_iban = ?11,\n"
    "bank_bic = ?12, default_steigerungsfaktor = ?13, zahlungsfrist_tage = ?14, mahnfrist_tage = ?15,\n"
    "mahngebuehr_1 = ?16, mahngebuehr_2 = ?17, mahngebuehr_3 = ?18, arbeitszeit_start = ?19,\n"
    "arbeitszeit_ende = ?20 WHERE id = 1";

constexpr std::string_view kInsert =
    "INSERT INTO praxis_stammdaten (id, praxisname, inhaber, titel, strasse, plz, ort, telefon, email,\n"
    "steuernummer, bank_name, bank_iban, bank_bic, default_steigerungsfaktor, zahlungsfrist_tage,\n"
    "mahnfrist_tage, mahngebuehr_1, mahngebuehr_2, mahngebuehr_3, arbeitszeit_start, arbeitszeit_ende)\n"
    "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)";

}  // namespace

Result<std::optional<records::PraxisStammdaten>> get_praxis_stammdaten(db::DatabaseState& db) {
  return db.with_connection([](db::PooledConnection& c) {
    return db::maybe_one<records::PraxisStammdaten>(c.conn(), kPraxisStatement, map_praxis_stammdaten_row);
  });
}

Result<records::PraxisStammdaten> save_praxis_stammdaten(db::DatabaseState& db,
                                                         const records::UpdatePraxisStammdaten& stammdaten) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::PraxisStammdaten> {
    auto& conn = c.conn();
    auto rows = db::count(conn, "SELECT COUNT(*) FROM praxis_stammdaten WHERE id = 1");
    if (!rows) return std::unexpected(rows.error());
    if (*rows > 0) {
      // Later saves overwrite every value column and are not audited.
      if (auto r = write_row(conn, kUpdate, stammdaten); !r) return std::unexpected(r.error());
    } else {
      if (auto r = write_row(conn, kInsert, stammdaten); !r) return std::unexpected(r.error());
      // The row stays stored when its audit row fails; the caller hears of the failure.
      if (auto a = db::audit_create(c.pool(), kTable, 1); !a) return std::unexpected(a.error());
    }
    records::PraxisStammdaten saved;
    static_cast<records::UpdatePraxisStammdaten&>(saved) = stammdaten;
    saved.id = 1;
    return saved;
  });
}

}  // namespace velmoran::commands::praxis
