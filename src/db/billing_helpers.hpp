#pragma once
// Helpers of the billing bodies beyond rows.hpp and records1_helpers.hpp: quiet
// reads for values whose failure is dropped in favour of a default.
#include <cstdint>
#include <optional>

#include "db/rows.hpp"

namespace velmoran::db {

// The 32-bit INTEGER in the first column of the first row of `st`, without any
// conversion error or log line: nullopt for no row, a failure, NULL, another
// storage type or a value out of range.
std::optional<std::int32_t> quiet_int32(Statement& st);

}  // namespace velmoran::db
