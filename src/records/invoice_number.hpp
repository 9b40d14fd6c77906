#pragma once
// The number an issued invoice carries: its year, a hyphen and its place in the
// year's count with at least four digits ("2026-0007", "2026-12345"). Issuing
// writes it, a restore reads it back to continue the count.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmoran::records {

std::string invoice_number(int year, std::int64_t n);

// The year and the place of a number in that form; nullopt for any other text (a
// draft's "ENTWURF-…").
std::optional<std::pair<int, std::int64_t>> parse_invoice_number(std::string_view number);

}  // namespace velmoran::records
