/*
 * Reads and saves the practice's master data, which is kept as a single row with id 1. A save
 * checks the factor, then updates or inserts that row and writes the audit entries in the same
 * transaction. Both SQL statements share one binding function, so their parameter numbers must
 * agree with its argument order.
 */
#include "commands/praxis/praxis.hpp"

#include <utility>
#include <vector>

#include "commands/shared/praxis.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "json/number.hpp"
#include "records/money.hpp"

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

// Parameters are numbered explicitly so that this statement and kInsert can both go through
// write_row. A new field needs the same number in both, and a place in audit_columns.
constexpr std::string_view kUpdate =
    "UPDATE praxis_stammdaten SET praxisname = ?1, inhaber = ?2, titel = ?3, strasse = ?4, plz = ?5,\n"
    "ort = ?6, telefon = ?7, email = ?8, steuernummer = ?9, bank_name = ?10, bank_iban = ?11,\n"
    "bank_bic = ?12, default_steigerungsfaktor = ?13, zahlungsfrist_tage = ?14, mahnfrist_tage = ?15,\n"
    "mahngebuehr_1 = ?16, mahngebuehr_2 = ?17, mahngebuehr_3 = ?18, arbeitszeit_start = ?19,\n"
    "arbeitszeit_ende = ?20 WHERE id = 1";

// The id is a literal 1 and takes no parameter, so ?1 is still praxisname, as in the update.
constexpr std::string_view kInsert =
    "INSERT INTO praxis_stammdaten (id, praxisname, inhaber, titel, strasse, plz, ort, telefon, email,\n"
    "steuernummer, bank_name, bank_iban, bank_bic, default_steigerungsfaktor, zahlungsfrist_tage,\n"
    "mahnfrist_tage, mahngebuehr_1, mahngebuehr_2, mahngebuehr_3, arbeitszeit_start, arbeitszeit_ende)\n"
    "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)";

using Column = std::pair<std::string_view, std::optional<std::string>>;

// The stored columns with their values as the audit log keeps them.
std::vector<Column> audit_columns(const records::UpdatePraxisStammdaten& s) {
  const auto number = [](double d) { return std::optional<std::string>(json::format_double(d)); };
  const auto whole = [](std::int32_t n) { return std::optional<std::string>(std::to_string(n)); };
  // The order is free but must be the same for each call, as the save compares old and new values
  // by index.
  return {{"praxisname", s.praxisname},
          {"inhaber", s.inhaber},
          {"titel", s.titel},
          {"strasse", s.strasse},
          {"plz", s.plz},
          {"ort", s.ort},
          {"telefon", s.telefon},
          {"email", s.email},
          {"steuernummer", s.steuernummer},
          {"bank_name", s.bank_name},
          {"bank_iban", s.bank_iban},
          {"bank_bic", s.bank_bic},
          {"default_steigerungsfaktor", number(s.default_steigerungsfaktor)},
          {"zahlungsfrist_tage", whole(s.zahlungsfrist_tage)},
          {"mahnfrist_tage", whole(s.mahnfrist_tage)},
          {"mahngebuehr_1", number(s.mahngebuehr_1)},
          {"mahngebuehr_2", number(s.mahngebuehr_2)},
          {"mahngebuehr_3", number(s.mahngebuehr_3)},
          {"arbeitszeit_start", s.arbeitszeit_start},
          {"arbeitszeit_ende", s.arbeitszeit_ende}};
}

}  // namespace

// No stored row is a normal result here: the caller gets an empty optional, not an error.
Result<std::optional<records::PraxisStammdaten>> get_praxis_stammdaten(db::DatabaseState& db) {
  return db.with_connection([](db::PooledConnection& c) {
    return db::maybe_one<records::PraxisStammdaten>(c.conn(), kPraxisStatement, map_praxis_stammdaten_row);
  });
}

Result<records::PraxisStammdaten> save_praxis_stammdaten(db::DatabaseState& db,
                                                         const records::UpdatePraxisStammdaten& stammdaten) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::PraxisStammdaten> {
    auto& conn = c.conn();
    // A factor is typed, stored and priced with two decimals at most.
    if (!records::two_decimals(stammdaten.default_steigerungsfaktor))
      return std::unexpected(AppError::validation(records::kFaktorDecimals));
    // The change and its audit rows (one per changed column) commit together.
    auto tx = db::begin(conn);
    // From here on an early return skips db::commit, so neither the change nor its audit rows are
    // committed.
    if (!tx) return std::unexpected(tx.error());
    // The row is counted instead of read, so a row that exists but cannot be mapped still leads to
    // the update. An insert would collide with its id.
    auto rows = db::count(conn, "SELECT COUNT(*) FROM praxis_stammdaten WHERE id = 1");
    if (!rows) return std::unexpected(rows.error());
    if (*rows > 0) {
      // A stored row that cannot be read as a whole is overwritten all the same;
      // its columns are then audited as if they had been empty.
      auto stored = db::maybe_one<records::PraxisStammdaten>(conn, kPraxisStatement, map_praxis_stammdaten_row);
      const auto after = audit_columns(stammdaten);
      // Without a readable old row the new columns are copied just for their names, and the loop
      // below empties the values. Both lists thus have the same length and order.
      auto before = stored && *stored ? audit_columns(**stored) : after;
      if (!stored || !*stored)
        for (auto& column : before) column.second.reset();
      // The old values must have been read by now, since this overwrites them.
      if (auto r = write_row(conn, kUpdate, stammdaten); !r) return std::unexpected(r.error());
      // Runs over all 20 columns, pairing the old and new value at the same index.
      for (std::size_t i = 0; i < before.size(); ++i)
        if (auto a = db::audit_field_update_tx(conn, kTable, 1, before[i].first, db::view(before[i].second),
                                               db::view(after[i].second));
            !a)
          return std::unexpected(a.error());
    } else {
      if (auto r = write_row(conn, kInsert, stammdaten); !r) return std::unexpected(r.error());
      if (auto a = db::audit_create_tx(conn, kTable, 1); !a) return std::unexpected(a.error());
    }
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
    // The result is built from the input instead of being read back: the input fields are assigned
    // through the base type, and the id, which the input lacks, is set by hand.
    records::PraxisStammdaten saved;
    static_cast<records::UpdatePraxisStammdaten&>(saved) = stammdaten;
    saved.id = 1;
    return saved;
  });
}

}  // namespace velmoran::commands::praxis
