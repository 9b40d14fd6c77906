/*
 * Keeps a single practice logo, stored as a BLOB in the row with id 1. An upload is first judged
 * by check_logo, on type, size and content in that order, and then replaces that row. Both readers
 * go through logo_row and differ in the shape they return: a record with the raw bytes, or a data
 * URL. Upload and deletion each end in an audit entry, whose failure is returned as the command's
 * result.
 */
#include "commands/logo/logo.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>

#include "db/audit.hpp"
#include "db/query.hpp"
#include "host/clock.hpp"

namespace velmoran::commands::logo {

namespace {

constexpr std::string_view kTable = "praxis_logo";

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  // The size is tested first because std::equal reads prefix.size() bytes from bytes. The cast
  // matters where char is signed: '\x89' is then -119 and would never equal the byte 137.
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// An SVG file is markup text: it opens with "<" (after an optional byte-order mark
// and white space) and holds an <svg> element.
bool looks_like_svg(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A NUL byte points to binary data; the test also turns away markup in UTF-16, where every ASCII
  // character carries a zero byte.
  if (text.find('\0') != std::string_view::npos) return false;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '<') return false;
  // Each "<svg" is tried, as a longer name may come first: in "<svgfoo><svg>" the first is
  // followed by "f" and passed over, the second by ">" and accepted. A "<svg" at the very end of
  // the text has no next character and does not count.
  for (auto at = text.find("<svg"); at != std::string_view::npos; at = text.find("<svg", at + 1)) {
    const auto next = at + 4;
    if (next < text.size() && std::string_view(" \t\r\n>/").find(text[next]) != std::string_view::npos) return true;
  }
  return false;
}

bool matches_type(std::span<const std::uint8_t> bytes, std::string_view mime_type) {
  if (mime_type == "image/png") return starts_with(bytes, "\x89PNG\r\n\x1A\n");
  if (mime_type == "image/gif") return starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a");
  if (mime_type == "image/jpeg") return starts_with(bytes, "\xFF\xD8\xFF");
  // Reached for any type not named above, so the caller must have limited mime_type to the allowed
  // ones, as check_logo does.
  return looks_like_svg(bytes);
}

std::string base64(std::span<const std::uint8_t> bytes) {
  // The length from libsodium includes the terminating NUL: 3 bytes need 4 characters, so it is 5
  // and is cut back to 4 below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The logo row mapped by `map(statement, row)` (the image is a BLOB, which Row does
// not read), or none without a logo. The statement is finished on return, so the
// audit writer's connection never meets its read lock.
template <class T, class F>
Result<std::optional<T>> logo_row(db::Connection& conn, std::string_view sql, F&& map) {
  auto st = db::prepare(conn, sql);
  if (!st) return std::unexpected(st.error());
  auto has = db::next_row(*st);
  if (!has) return std::unexpected(has.error());
  // No row is a success with an empty value, which keeps a practice without a logo apart from a
  // failed read.
  if (!*has) return std::optional<T>();
  auto value = map(*st, db::Row(*st));
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace

Status check_logo(std::span<const std::uint8_t> image_data, const std::string& mime_type) {
  constexpr std::string_view kAllowed[] = {"image/png", "image/gif", "image/jpeg", "image/svg+xml"};
  if (std::find(std::begin(kAllowed), std::end(kAllowed), mime_type) == std::end(kAllowed))
    return std::unexpected(
        AppError::validation("Ungültiger Bildtyp: " + mime_type + ". Erlaubt sind: PNG, JPEG, GIF, SVG"));
  // Exactly 5242880 bytes still pass. The size comes before the content, so looks_like_svg never
  // searches an oversized upload.
  if (image_data.size() > kMaxLogoBytes)
    return std::unexpected(AppError::validation(
        fmt::format("Das Logo ist zu groß ({} Bytes). Erlaubt sind höchstens 5 MB.", image_data.size())));
  // Empty data fails here for all four types: it is shorter than each signature and holds no "<".
  if (!matches_type(image_data, mime_type))
    return std::unexpected(AppError::validation("Die Datei ist kein gültiges Bild vom Typ " + mime_type + "."));
  return {};
}

Status upload_logo(db::DatabaseState& db, const std::vector<std::uint8_t>& image_data, const std::string& filename,
                   const std::string& mime_type) {
  if (auto ok = check_logo(image_data, mime_type); !ok) return ok;
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    // The fixed id collides with the row already there, and OR REPLACE then removes the old logo,
    // so an upload never adds a second row.
    auto st = db::prepare(c.conn(),
                          "INSERT OR REPLACE INTO praxis_logo (id, image_data, mime_type, filename, updated_at)\n"
                          "VALUES (1, ?1, ?2, ?3, ?4)");
    if (!st) return std::unexpected(st.error());
    st->bind_blob(1, image_data)
        .bind(2, mime_type)
        .bind(3, filename)
        .bind(4, host::rfc3339_local(host::now_timespec()));
    // The statement's own run reports a raw SQL error, which must become the AppError that a
    // Status carries.
    if (auto r = st->run(); !r) return std::unexpected(from_sql_error(r.error()));
    // The first upload counts as a change of the logo, too.
    return db::log_audit(c.pool(), "UPDATE", kTable, 1, std::nullopt, std::nullopt, std::nullopt);
  });
}

Result<std::optional<records::PraxisLogo>> get_logo(db::DatabaseState& db) {
  return db.with_connection([](db::PooledConnection& c) {
    return logo_row<records::PraxisLogo>(
        c.conn(), "SELECT image_data, mime_type, filename FROM praxis_logo WHERE id = 1",
        [](const db::Statement& st, const db::Row& row) -> Result<records::PraxisLogo> {
          records::PraxisLogo logo;
          logo.image_data = st.blob(0);
          auto read = db::fields({db::into(row.text(1), logo.mime_type), db::into(row.text(2), logo.filename)});
          if (!read) return std::unexpected(read.error());
          return logo;
        });
  });
}

Result<std::optional<std::string>> get_logo_base64(db::DatabaseState& db) {
  return db.with_connection([](db::PooledConnection& c) {
    return logo_row<std::string>(c.conn(), "SELECT image_data, mime_type FROM praxis_logo WHERE id = 1",
                                 [](const db::Statement& st, const db::Row& row) -> Result<std::string> {
                                   auto mime = row.text(1);
                                   if (!mime) return std::unexpected(mime.error());
                                   return "data:" + *mime + ";base64," + base64(st.blob(0));
                                 });
  });
}

Status delete_logo(db::DatabaseState& db) {
  return db.with_connection([](db::PooledConnection& c) -> Status {
    if (auto r = db::execute(c.conn(), "DELETE FROM praxis_logo WHERE id = 1"); !r) return r;
    // Audited also when there was no logo to delete.
    return db::log_audit(c.pool(), "DELETE", kTable, 1, std::nullopt, std::nullopt, std::nullopt);
  });
}

}  // namespace velmoran::commands::logo
