/*
 * Reads and changes the named text templates and renders a preview of one as SVG pages. Saving and
 * resetting follow the same pattern: look up the old text, write the new one, add an audit row and
 * commit, all on one connection. An error on the way returns before the commit. The audit rows
 * hold shortened texts, while the table keeps the full ones.
 */
#include "commands/templates/templates.hpp"

#include "commands/shared/praxis.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "typeset/preview.hpp"
#include "text/utf8.hpp"

namespace velmoran::commands::templates {

namespace {

constexpr std::string_view kTable = "templates";
// Counted in bytes, not characters, so text with umlauts is cut after fewer than 100 characters.
constexpr std::size_t kAuditTextBytes = 100;

// Reads by position, so a query that uses it must select id, name, content in this order.
Result<records::Template> map_template(const db::Row& row) {
  records::Template t;
  auto read =
      db::fields({db::into(row.int64(0), t.id), db::into(row.text(1), t.name), db::into(row.text(2), t.content)});
  if (!read) return std::unexpected(read.error());
  return t;
}

// What save_template needs of the existing row: the id to update and the old text for the audit.
struct Stored {
  std::int64_t id = 0;
  std::string content;
};

}  // namespace

// A text of 100 bytes is returned unchanged; one of 101 is cut and gets "..." appended, so the
// result can be a little longer than the limit.
std::string shorten_for_audit(std::string_view text) {
  if (text.size() <= kAuditTextBytes) return std::string(text);
  return std::string(text::cut_to_bytes(text, kAuditTextBytes)) + "...";
}

Result<std::vector<records::Template>> get_templates(db::DatabaseState& db) {
  return db.with_connection([](db::PooledConnection& c) {
    return db::query_all<records::Template>(c.conn(), "SELECT id, name, content FROM templates ORDER BY name",
                                            map_template);
  });
}

// An unknown name is an empty optional, not an error.
Result<std::optional<records::Template>> get_template(db::DatabaseState& db, const std::string& name) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::maybe_one<records::Template>(c.conn(), "SELECT id, name, content FROM templates WHERE name = ?",
                                            map_template, name);
  });
}

// Updates the template if the name is stored and inserts it otherwise; the name itself is never
// changed.
Result<records::Template> save_template(db::DatabaseState& db, const records::UpdateTemplate& template_) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::Template> {
    auto& conn = c.conn();
    // A failed lookup counts as "not stored yet": the insert then meets the UNIQUE
    // name if the template does exist.
    auto stored = db::maybe_one<Stored>(
        conn, "SELECT id, content FROM templates WHERE name = ?",
        [](const db::Row& row) -> Result<Stored> {
          Stored s;
          auto read = db::fields({db::into(row.int64(0), s.id), db::into(row.text(1), s.content)});
          if (!read) return std::unexpected(read.error());
          return s;
        },
        template_.name);
    records::Template saved;
    // Copies name and content through the base class; the id is filled in by whichever branch
    // runs.
    static_cast<records::UpdateTemplate&>(saved) = template_;
    // The change and its audit row commit together.
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    // Two layers: the first test asks whether the lookup worked, the second whether it found a
    // row.
    if (stored && *stored) {
      saved.id = (*stored)->id;
      if (auto r = db::execute(conn, "UPDATE templates SET content = ? WHERE id = ?", template_.content, saved.id); !r)
        return std::unexpected(r.error());
      // The whole texts decide whether it changed, so a change past the shortened
      // beginning is audited too; the row holds the shortened texts.
      if ((*stored)->content != template_.content)
        if (auto a = db::log_audit_tx(conn, "UPDATE", kTable, saved.id, "content",
                                      shorten_for_audit((*stored)->content), shorten_for_audit(template_.content));
            !a)
          return std::unexpected(a.error());
    } else {
      if (auto r = db::execute(conn, "INSERT INTO templates (name, content) VALUES (?, ?)", template_.name,
                               template_.content);
          !r)
        return std::unexpected(r.error());
      // Must be read before the audit call, because an insert on the same connection would replace
      // this value.
      saved.id = conn.last_insert_rowid();
      if (auto a = db::audit_create_tx(conn, kTable, saved.id); !a) return std::unexpected(a.error());
    }
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
    return saved;
  });
}

Result<records::Template> reset_template(db::DatabaseState& db, const std::string& name,
                                         const std::string& builtin_content) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::Template> {
    auto& conn = c.conn();
    // Begun before the old text is read, so the read, the update and the audit row belong to one
    // transaction.
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    // Without the old text (read failed, or no row) the reset is not audited.
    auto old = db::maybe_one<std::string>(
        conn, "SELECT content FROM templates WHERE name = ?", [](const db::Row& row) { return row.text(0); }, name);
    if (auto r = db::execute(conn, "UPDATE templates SET content = ? WHERE name = ?", builtin_content, name); !r)
      return std::unexpected(r.error());
    // An UPDATE that matches no row is not an SQL error, so an unknown name comes to light only
    // here, when its id is looked up.
    auto id = db::query_one<std::int64_t>(
        conn, "SELECT id FROM templates WHERE name = ?", [](const db::Row& row) { return row.int64(0); }, name);
    if (!id) return std::unexpected(id.error());
    if (old && *old) {
      // The new value is recorded as a marker instead of the built-in text. Unlike save_template,
      // this does not compare the texts: resetting an already unchanged template is audited too.
      if (auto a = db::audit_field_update_tx(conn, kTable, *id, "content", shorten_for_audit(**old),
                                             std::string_view("[RESET TO DEFAULT]"));
          !a)
        return std::unexpected(a.error());
    }
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
    records::Template t;
    t.id = *id;
    t.name = name;
    t.content = builtin_content;
    return t;
  });
}

Result<std::vector<std::string>> preview_template_svg(db::DatabaseState& db, const std::string& template_content) {
  // The lock stays held while the pages are typeset: the preview shows the stored
  // practice data and logo as they are at this moment.
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::vector<std::string>> {
    // Practice data and logo are both optional for the preview: if the logo cannot be read, `logo`
    // stays empty and the pages are still rendered.
    auto praxis = shared::read_praxis_or_none(c.conn());
    std::optional<velmoran::typeset::LogoFile> logo;
    if (auto read = shared::read_logo_with_extension(c.conn())) logo = std::move(*read);
    return velmoran::typeset::render_rechnung_svg(
        velmoran::typeset::preview_sample_rechnung(template_content, std::move(praxis), std::move(logo)));
  });
}

}  // namespace velmoran::commands::templates
