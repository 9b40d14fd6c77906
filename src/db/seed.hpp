#pragma once
// Default rows inserted at every opening, after the migrations: the built-in
// templates and GOÄ tariffs. INSERT OR IGNORE keeps rows the user changed and
// brings back rows the user deleted. The first failure ends the seeding.
#include <array>
#include <cstdint>
#include <string_view>

#include "db/sqlite.hpp"
#include "error/app_error.hpp"

namespace velmoran::db {

// The built-in templates, in the order they are inserted.
inline constexpr std::array<std::string_view, 7> kDefaultTemplateNames = {
    "Rechnung", "KVBW-Einwilligung", "Dokument", "Patientenakte", "Mahnung1", "Mahnung2", "Mahnung3"};

struct GoaTarifSeed {
  std::string_view code;
  std::string_view beschreibung;
  std::int32_t punktzahl;
};

// The built-in tariffs (all valid from 2013-01-01, open-ended), in insertion order.
extern const std::array<GoaTarifSeed, 16> kDefaultGoaTarife;

// Inserts each missing built-in template with its built-in text.
Status seed_templates(Connection& conn);

// Inserts each missing built-in tariff.
Status seed_goa_tarife(Connection& conn);

// Both seeds at an opening: nothing is written when every default row is in place
// (the usual unlock); otherwise both run in one transaction, one commit, and a
// failure leaves the rows as they were before.
Status seed_defaults(Connection& conn);

}  // namespace velmoran::db
