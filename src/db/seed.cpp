/*
 * Fills a store with the built-in templates and tariffs and brings unedited older template texts
 * up to date. seed_defaults first asks defaults_complete whether anything is to be done, and then
 * runs both seed functions in one transaction. Rows already there are kept, so it can be run again
 * on a store in use.
 */
#include "db/seed.hpp"

#include <string>

#include "templates/default_templates.hpp"

namespace velmoran::db {

// The size in the type must follow the list: one row too many does not compile, one too few leaves
// an empty entry at the end that would be seeded as well. A changed punktzahl does not reach a
// store that is already complete, since defaults_complete compares code and date alone.
const std::array<GoaTarifSeed, 16> kDefaultGoaTarife = {{
    {"870", "Verhaltenstherapie Einzelbehandlung", 750},
    {"861", "Tiefenpsychologisch fundierte Psychotherapie Einzelbehandlung", 690},
    {"863", "Analytische Psychotherapie Einzelbehandlung", 690},
    {"871", "Verhaltenstherapie Gruppenbehandlung", 150},
    {"862", "Tiefenpsychologisch fundierte Psychotherapie Gruppenbehandlung", 345},
    {"864", "Analytische Psychotherapie Gruppenbehandlung", 345},
    {"812a", "Psychiatrische Notfallbehandlung (analog)", 500},
    {"801a", "Eingehende psychiatrische Untersuchung (analog)", 250},
    {"870a", "Verhaltenstherapie Einzelbehandlung (analog für EMDR/Systemisch)", 750},
    {"860", "Erhebung einer biographischen Anamnese", 920},
    {"804", "Psychiatrische Behandlung durch gezielte Exploration", 150},
    {"807", "Erhebung einer Fremdanamnese", 400},
    {"817", "Psychiatrische Beratung der Bezugsperson", 180},
    {"849", "Psychotherapeutische Behandlung", 230},
    {"855", "Anwendung psychometrischer Testverfahren", 722},
    {"85", "Schriftliche gutachtliche Äußerung (je angefangene Stunde)", 500},
}};

// Begins no transaction; seed_defaults provides it, so a failure at a later template also undoes
// the earlier ones.
Status seed_templates(Connection& conn) {
  for (std::string_view name : kDefaultTemplateNames) {
    const auto content = templates::default_template_content(name);
    if (!content) return std::unexpected(AppError::internal("no built-in text for template " + std::string(name)));
    // The name is one of the constants above, never outside input.
    const std::string sql = "INSERT OR IGNORE INTO templates (name, content) VALUES ('" + std::string(name) + "', ?)";
    auto stmt = conn.prepare(sql);
    if (!stmt) return std::unexpected(from_sql_error(stmt.error()));
    if (auto r = stmt->bind(1, *content).run(); !r) return std::unexpected(from_sql_error(r.error()));
    // A stored text that is exactly an earlier built-in one was never edited:
    // it takes the current built-in text. Edited texts stay as they are.
    for (const auto& earlier : templates::superseded_template_contents(name)) {
      // Matching on the full text is what spares edited templates: a single changed character
      // leaves the row alone. For a row just inserted these updates find nothing to replace.
      auto update = conn.prepare("UPDATE templates SET content = ? WHERE name = ? AND content = ?");
      if (!update) return std::unexpected(from_sql_error(update.error()));
      if (auto r = update->bind(1, *content).bind(2, name).bind(3, earlier).run(); !r)
        return std::unexpected(from_sql_error(r.error()));
    }
  }
  return {};
}

// The start date written here must stay the one defaults_complete asks for. If they differed, that
// check would not find the rows and each start of seed_defaults would go through the whole seed
// again.
Status seed_goa_tarife(Connection& conn) {
  for (const auto& t : kDefaultGoaTarife) {
    auto stmt = conn.prepare(
        "INSERT OR IGNORE INTO goa_tarife (code, beschreibung, punktzahl, gueltig_ab)\n"
        "                 VALUES (?1, ?2, ?3, '2013-01-01')");
    if (!stmt) return std::unexpected(from_sql_error(stmt.error()));
    stmt->bind(1, t.code).bind(2, t.beschreibung).bind(3, static_cast<std::int64_t>(t.punktzahl));
    if (auto r = stmt->run(); !r) return std::unexpected(from_sql_error(r.error()));
  }
  return {};
}

namespace {

// Whether the seed would change nothing: every built-in template is there with a
// text that is not an earlier built-in one, and every built-in tariff is there.
DbResult<bool> defaults_complete(Connection& conn) {
  // Has to mirror what the two seed functions do: a new kind of default added there but not here
  // would not reach stores that already have the rest.
  auto tmpl = conn.prepare("SELECT content FROM templates WHERE name = ?");
  if (!tmpl) return std::unexpected(std::move(tmpl.error()));
  for (std::string_view name : kDefaultTemplateNames) {
    tmpl->reset();
    auto row = tmpl->bind(1, name).step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return false;
    // Copied out because the statement is reset for the next name.
    const std::string content = tmpl->text(0);
    for (const auto& earlier : templates::superseded_template_contents(name))
      if (content == earlier) return false;
  }
  auto tarif = conn.prepare("SELECT 1 FROM goa_tarife WHERE code = ? AND gueltig_ab = '2013-01-01'");
  if (!tarif) return std::unexpected(std::move(tarif.error()));
  for (const auto& t : kDefaultGoaTarife) {
    tarif->reset();
    auto row = tarif->bind(1, t.code).step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return false;
  }
  return true;
}

}  // namespace

// A complete store is left without beginning a transaction or writing. Otherwise an early return
// from either seed function drops the transaction uncommitted, which rolls back both.
Status seed_defaults(Connection& conn) {
  auto complete = defaults_complete(conn);
  if (!complete) return std::unexpected(from_sql_error(complete.error()));
  if (*complete) return {};
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(from_sql_error(tx.error()));
  if (auto r = seed_templates(conn); !r) return r;
  if (auto r = seed_goa_tarife(conn); !r) return r;
  if (auto r = tx->commit(); !r) return std::unexpected(from_sql_error(r.error()));
  return {};
}

}  // namespace velmoran::db
