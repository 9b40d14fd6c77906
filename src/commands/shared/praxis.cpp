/*
 * Reads the practice's own data and its logo, both from the row with id 1 of their tables. The
 * practice row goes through one mapper that matches the columns of kPraxisStatement by position.
 * The two readers differ on failure: the practice data comes back as none, the logo as an error.
 */
#include "commands/shared/praxis.hpp"

#include "typeset/fill.hpp"

namespace velmoran::commands::shared {

Result<records::PraxisStammdaten> map_praxis_stammdaten_row(const db::Row& row) {
  records::PraxisStammdaten p;
  // Inserting a column in the middle of the statement shifts every later index here. The settings
  // in columns 13 to 20 are read as required values because COALESCE has already replaced NULL.
  auto read = db::fields({db::into(row.int64(0), p.id),
                          db::into(row.text(1), p.praxisname),
                          db::into(row.text(2), p.inhaber),
                          db::into(row.opt_text(3), p.titel),
                          db::into(row.text(4), p.strasse),
                          db::into(row.text(5), p.plz),
                          db::into(row.text(6), p.ort),
                          db::into(row.opt_text(7), p.telefon),
                          db::into(row.opt_text(8), p.email),
                          db::into(row.opt_text(9), p.steuernummer),
                          db::into(row.opt_text(10), p.bank_name),
                          db::into(row.opt_text(11), p.bank_iban),
                          db::into(row.opt_text(12), p.bank_bic),
                          db::into(row.real(13), p.default_steigerungsfaktor),
                          db::into(db::int32(row, 14), p.zahlungsfrist_tage),
                          db::into(db::int32(row, 15), p.mahnfrist_tage),
                          db::into(row.real(16), p.mahngebuehr_1),
                          db::into(row.real(17), p.mahngebuehr_2),
                          db::into(row.real(18), p.mahngebuehr_3),
                          db::into(row.text(19), p.arbeitszeit_start),
                          db::into(row.text(20), p.arbeitszeit_ende)});
  if (!read) return std::unexpected(read.error());
  return p;
}

std::optional<records::PraxisStammdaten> read_praxis_or_none(db::Connection& conn) {
  auto praxis = db::maybe_one<records::PraxisStammdaten>(conn, kPraxisStatement, map_praxis_stammdaten_row);
  // The outer result fails on a database or mapping error, the inner one is empty without a row;
  // callers cannot tell the two apart.
  if (!praxis || !*praxis) return std::nullopt;
  return std::move(**praxis);
}

Result<typeset::LogoFile> read_logo_with_extension(db::Connection& conn) {
  auto st = conn.prepare("SELECT image_data, mime_type FROM praxis_logo WHERE id = 1");
  if (!st) return std::unexpected(from_sql_error(st.error()));
  if (auto row = st->expect_row(); !row) return std::unexpected(from_sql_error(row.error()));
  typeset::LogoFile logo;
  // Both columns are read before the reset, because SQLite's column values do not outlive it. The
  // type is checked only afterwards, so the statement is also reset when that read fails.
  logo.bytes = st->blob(0);
  auto mime = db::Row(*st).text(1);
  st->reset();
  if (!mime) return std::unexpected(mime.error());
  logo.extension = std::string(typeset::logo_extension(*mime));
  return logo;
}

}  // namespace velmoran::commands::shared
