#include "db/seed.hpp"

#include <string>

#include "templates/default_templates.hpp"

namespace velmoran::db {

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
      auto update = conn.prepare("UPDATE templates SET content = ? WHERE name = ? AND content = ?");
      if (!update) return std::unexpected(from_sql_error(update.error()));
      if (auto r = update->bind(1, *content).bind(2, name).bind(3, earlier).run(); !r)
        return std::unexpected(from_sql_error(r.error()));
    }
  }
  return {};
}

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

}  // namespace velmoran::db
