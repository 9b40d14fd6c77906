#pragma once
// Invoice numbers across a restore. A number a patient holds is never given
// again (§ 14 UStG): before a restore replaces a store, the numbers it gave out
// are read, and the restored store's counters are raised above them at its next
// unlock, which also tells the page which of them the backup does not hold.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "error/app_error.hpp"

namespace velmoran::db {

// The final numbers of a store's invoices, and per year the lowest sequence
// number it has not given out yet (by its counter and by its numbers).
struct IssuedNumbers {
  std::map<int, std::int64_t> next;
  std::set<std::string> numbers;
};

// Reads them; a store without the counter table (from before yearly numbers) has none.
DbResult<IssuedNumbers> read_issued_numbers(Connection& store);

// What a restore leaves beside the restored store until it is unlocked: per
// year the lowest sequence number still free, and the issued numbers missing
// from it, in order.
struct NumberFloor {
  std::map<int, std::int64_t> next;
  std::vector<std::string> missing;
  bool operator==(const NumberFloor&) const = default;
};

// The file beside velmoran.db that holds it.
inline constexpr const char* kNumberFloorFile = "restore-numbers.pending";

// The floor after `restored` replaces `replaced`, on top of `earlier` (a floor of
// an earlier restore that no unlock has taken up yet, or an empty one).
NumberFloor floor_after_restore(const std::optional<IssuedNumbers>& replaced, const IssuedNumbers& restored,
                                const NumberFloor& earlier);

// The file's text: one line "next YEAR N" or "missing NUMBER" each.
std::string floor_text(const NumberFloor& floor);
// Nothing when the file is absent; an Internal error for a text it cannot read.
Result<std::optional<NumberFloor>> read_floor_file(const std::filesystem::path& file);

// Raises each year's counter to at least the floor's number (never lowers one).
DbStatus raise_counters(Connection& store, const NumberFloor& floor);

}  // namespace velmoran::db
