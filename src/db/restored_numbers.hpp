#pragma once
// Invoice numbers across a restore. A number a patient holds is never given
// again (§ 14 UStG): before a restore replaces a store, the numbers it gave out
// are read, and the restored store, before it goes live, gets its counters raised
// above them and a record of the numbers it lacks (tables wiederherstellungen and
// wiederherstellung_fehlende_nummern). Nothing of it lies beside the store; what an
// earlier version left beside one is read once, as a floor only (below).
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

// A restore's check of a replaced store that could not be read, still open or
// given up ("offen" or "unbekannt"), carried into the next restored store.
struct UnsettledCheck {
  std::string restored_at;
  std::string state;
  std::optional<std::string> safety_copy;
};

// The final numbers a store has given out (its invoices' and those an earlier
// restore recorded as lacking), per year the lowest sequence number it has not
// given out yet (by its counter and by its numbers), and its unsettled checks.
struct IssuedNumbers {
  std::map<int, std::int64_t> next;
  std::set<std::string> numbers;
  std::vector<UnsettledCheck> unsettled;
  bool old_floor_checked = false;  // the store has looked for an earlier version's floor file
};

// Reads them; a store without the counter table (from before yearly numbers) has none.
DbResult<IssuedNumbers> read_issued_numbers(Connection& store);

// A counter row this version cannot number from (a year outside 1 to 9999, a
// sequence number below 1 or at the end of the 64-bit range, a value that is no
// integer), described in German; nothing when every row is sound.
DbResult<std::optional<std::string>> unusable_counter(Connection& store);

// What the replaced store gave out, as far as the restore knows it.
struct Replaced {
  std::optional<IssuedNumbers> issued;     // nothing: it could not be read
  std::optional<std::string> safety_copy;  // the archive that keeps it, checked at the next unlock
};

// Writes into the restored store, in one transaction: its counters raised above
// every number the replaced store gave out, and a record of this restore with
// the numbers it lacks. A store that lacks none and knows them all records the
// restore as confirmed already.
DbStatus record_restore(Connection& restored, const Replaced& replaced, const std::string& restored_at);

// The open checks of safety copies: record id and the archive's path.
DbResult<std::vector<std::pair<std::int64_t, std::string>>> open_checks(Connection& store);

// Settles an open check: with the numbers the safety copy holds, the counters are
// raised above them and the numbers the store lacks are recorded; without them
// (the copy is gone or does not open) they are unknown.
DbStatus settle_check(Connection& store, std::int64_t id, const std::optional<IssuedNumbers>& found);

// What the user has not confirmed yet: the numbers restores found lacking, in
// order, and whether a restore could not learn the replaced store's numbers.
struct UnconfirmedNumbers {
  std::vector<std::string> missing;
  bool unknown = false;
  bool empty() const { return missing.empty() && !unknown; }
};
DbResult<UnconfirmedNumbers> unconfirmed_numbers(Connection& store);

// Marks every restore record as confirmed at `now`.
DbStatus confirm_restores(Connection& store, const std::string& now);

// An earlier version left at a restore, beside the restored store, what its next
// unlock had to raise its counters above: lines "next YEAR N" (per year the lowest
// sequence number still free) and "missing NUMBER" (a number the backup lacks).
// That version waited under the second name until its swap was whole.
inline constexpr const char* kOldNumberFloorFile = "restore-numbers.pending";
inline constexpr const char* kOldNumberFloorNext = "restore-numbers.next";

// What such a file holds that this version can take: only lines that version could
// have written (years 1 to 9999, sequence numbers it could give out: it read its
// counters as 32-bit integers). Every other line is ignored and counted.
struct OldNumberFloor {
  std::map<int, std::int64_t> next;
  std::set<std::string> missing;
  std::size_t ignored = 0;
  bool operator==(const OldNumberFloor&) const = default;
};
// Nothing when no regular file lies there, when it cannot be read, is larger than
// any such file, or holds lines and not one usable.
std::optional<OldNumberFloor> read_old_floor_file(const std::filesystem::path& file);

// Whether the store has taken up (or looked for) such a file once.
DbResult<bool> old_floor_checked(Connection& store);

// In one transaction: the counters raised above what `floor` names (never lowered),
// a confirmed-or-open record of that restore with the numbers the store lacks, and
// the store marked as having checked, so that no such file is read for it again.
// Without a floor only the mark is set.
DbStatus take_old_floor(Connection& store, const std::optional<OldNumberFloor>& floor, const std::string& now);

}  // namespace velmoran::db
