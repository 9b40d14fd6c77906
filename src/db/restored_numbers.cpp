/*
 * Collects the invoice numbers one store has given out and carries them into another, as yearly
 * counters that are raised but not lowered and as rows for numbers the receiving store does not
 * hold. read_issued_numbers gathers them; record_restore, settle_check and take_old_floor each
 * write them in one transaction, so an early return on an error leaves neither raised counters nor
 * half a record. A restore record stays 'offen' while its safety copy waits for settle_check,
 * which turns it into 'gelesen' or 'unbekannt'. Separately, bestaetigt_am stays NULL until nothing
 * is left to confirm or confirm_restores fills it in.
 */
#include "db/restored_numbers.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "host/atomic_file.hpp"
#include "records/invoice_number.hpp"

namespace velmoran::db {

namespace {

// The highest sequence number a counter may hold: the next one must still fit.
constexpr std::int64_t kLastNext = std::numeric_limits<std::int64_t>::max() - 1;

// A given-out number as year and sequence number, where the next one still fits.
std::optional<std::pair<int, std::int64_t>> parse_final_number(std::string_view s) {
  // Callers add 1 to the result without a check of their own. The largest sequence number accepted
  // is 9223372036854775805, whose successor 9223372036854775806 is kLastNext and still a usable
  // counter. The year has no upper limit here; raise_counters applies that one.
  auto parsed = records::parse_invoice_number(s);
  if (!parsed || parsed->first < 1 || parsed->second < 0 || parsed->second >= kLastNext) return std::nullopt;
  return parsed;
}

// Marks a store as having looked for an earlier version's floor file (app_settings).
constexpr std::string_view kOldFloorChecked = "restore_numbers_file_checked";
// That version read its counters as 32-bit integers: it gave out no higher number.
constexpr std::int64_t kOldLastIssued = std::numeric_limits<std::int32_t>::max();
// Far more than a line for every number a practice could have issued.
constexpr std::size_t kOldFloorMaxBytes = 8 << 20;

// A missing table is a plain false, so callers can tell an older store from a failed read. The
// reset ends the read before the result is returned, as the statement would otherwise stay on its
// row.
DbResult<bool> has_table(Connection& store, std::string_view name) {
  auto st = store.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, name);
  auto found = st->step();
  st->reset();
  return found;
}

// Keeps the higher value per year, so sources can be merged in whatever order they are read: 8 and
// then 5 for the same year leaves 8.
void raise(std::map<int, std::int64_t>& next, int year, std::int64_t n) {
  auto [it, added] = next.emplace(year, n);
  if (!added) it->second = std::max(it->second, n);
}

// Runs `sql` row by row, handing each row to `each`.
template <class F>
DbStatus each_row(Connection& store, std::string_view sql, F&& each) {
  // Rows handed over before a failure have already changed what `each` writes to, so a caller has
  // to drop its partial result when this returns an error. `each` must take what it needs from the
  // statement before it returns, since the next step moves on.
  auto st = store.prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
    each(*st);
  }
}

// The upper bound is kLastNext written out and must change with it. typeof is tested because an
// SQLite column can hold values of another storage type than declared. For a NULL it gives plain
// false, not NULL, so the negated form in unusable_counter selects such a row too.
constexpr std::string_view kSoundCounter =
    "typeof(jahr) = 'integer' AND typeof(naechste_nummer) = 'integer' AND jahr BETWEEN 1 AND 9999 AND "
    "naechste_nummer BETWEEN 1 AND 9223372036854775806";

// Begins no transaction itself: it relies on the caller's to undo the years already raised when a
// later one fails.
DbStatus raise_counters(Connection& store, const std::map<int, std::int64_t>& next) {
  if (next.empty()) return {};
  // The two-argument max keeps whichever is higher: a counter at 12 stays at 12 when 9 is offered
  // and becomes 15 when 15 is offered. A year without a row gets one.
  auto st = store.prepare(
      "INSERT INTO rechnungsnummer_counter (jahr, naechste_nummer) VALUES (?1, ?2) "
      "ON CONFLICT(jahr) DO UPDATE SET naechste_nummer = max(naechste_nummer, excluded.naechste_nummer)");
  if (!st) return std::unexpected(std::move(st.error()));
  for (const auto& [year, n] : next) {
    if (year < 1 || year > 9999 || n < 1 || n > kLastNext) continue;  // never a counter this version cannot use
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes before the binds in each round.
    st->reset();
    st->bind(1, year).bind(2, n);
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

// The numbers `issued` holds that `store` lacks, as the store's own numbers show.
DbResult<std::vector<std::string>> lacking(Connection& store, const std::set<std::string>& issued) {
  // read_issued_numbers also returns the numbers earlier restores recorded as lacking, so a number
  // recorded once is not reported again. Numbers are compared as text, and set_difference needs
  // both sides in the same order, which the two sets give.
  auto own = read_issued_numbers(store);
  if (!own) return std::unexpected(std::move(own.error()));
  std::vector<std::string> out;
  std::set_difference(issued.begin(), issued.end(), own->numbers.begin(), own->numbers.end(), std::back_inserter(out));
  return out;
}

// `id` must belong to a restore record that is already written. An empty list writes nothing, and
// a row that clashes with an existing one is passed over instead of failing the transaction.
DbStatus add_missing(Connection& store, std::int64_t id, const std::vector<std::string>& numbers) {
  auto st = store.prepare(
      "INSERT OR IGNORE INTO wiederherstellung_fehlende_nummern (wiederherstellung_id, rechnungsnummer) VALUES (?1, "
      "?2)");
  if (!st) return std::unexpected(std::move(st.error()));
  for (const auto& n : numbers) {
    st->reset();
    st->bind(1, id).bind(2, n);
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

// The stored time is informative: old_floor_checked asks whether the key exists and does not read
// the value. Marking a store twice just renews the time.
DbStatus mark_old_floor_checked(Connection& store, const std::string& now) {
  auto st = store.prepare(
      "INSERT INTO app_settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
      "updated_at = CURRENT_TIMESTAMP");
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, kOldFloorChecked).bind(2, now);
  return st->run();
}

// from_chars stops at the first character it cannot use and still reports success, so "12x" would
// pass as 12 without the end check. An empty word and a number too large for T fail through the
// error code.
template <class T>
bool whole_number(std::string_view s, T& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Runs of blanks give no empty words, and a blank line gives an empty list. Because '\r' counts as
// blank, lines ending in "\r\n" read the same as those ending in "\n". The views point into the
// caller's text and must not outlive it.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> out;
  constexpr std::string_view kBlank = " \t\r\v\f";
  for (std::size_t at = line.find_first_not_of(kBlank); at != std::string_view::npos;
       at = line.find_first_not_of(kBlank, at)) {
    // The last word has no blank after it, so the search returns npos and min cuts it to the end
    // of the line.
    const std::size_t end = std::min(line.find_first_of(kBlank, at), line.size());
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace

// Counter, invoices and recorded missing numbers all feed one map, and the highest wins: with the
// counter at 5 and an invoice numbered 7 in the same year, the next free number is 8. A store
// lacking either of the two basic tables yields an empty result and no error.
DbResult<IssuedNumbers> read_issued_numbers(Connection& store) {
  IssuedNumbers out;
  for (const char* table : {"rechnungsnummer_counter", "rechnungen"}) {
    auto has = has_table(store, table);
    if (!has) return std::unexpected(std::move(has.error()));
    if (!*has) return out;
  }
  // Only sound rows count: a restore refuses a store with any other.
  if (auto r = each_row(
          store,
          std::string("SELECT jahr, naechste_nummer FROM rechnungsnummer_counter WHERE ") + std::string(kSoundCounter),
          [&](Statement& st) { raise(out.next, static_cast<int>(st.int64(0)), st.int64(1)); });
      !r)
    return std::unexpected(std::move(r.error()));
  // A number that does not parse raises no counter but is still kept, since the comparison in
  // lacking works on the text. Parsing has to come before the move, which empties the string.
  const auto add_number = [&](Statement& st) {
    std::string number = st.text(0);
    if (auto parsed = parse_final_number(number)) raise(out.next, parsed->first, parsed->second + 1);
    out.numbers.insert(std::move(number));
  };
  // Drafts carry "ENTWURF-…" (and "TEMP" for an instant); every other number was given out.
  if (auto r = each_row(store,
                        "SELECT rechnungsnummer FROM rechnungen WHERE rechnungsnummer NOT LIKE 'ENTWURF-%' AND "
                        "rechnungsnummer <> 'TEMP'",
                        add_number);
      !r)
    return std::unexpected(std::move(r.error()));
  auto checked = old_floor_checked(store);
  if (!checked) return std::unexpected(std::move(checked.error()));
  out.old_floor_checked = *checked;
  // This one table stands for both restore tables: without it, the store has no recorded missing
  // numbers and no unsettled checks.
  auto recorded = has_table(store, "wiederherstellungen");
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  if (!*recorded) return out;
  if (auto r = each_row(store, "SELECT rechnungsnummer FROM wiederherstellung_fehlende_nummern", add_number); !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = each_row(store,
                        "SELECT wiederhergestellt_am, ersetzte_nummern, sicherheitskopie FROM wiederherstellungen "
                        "WHERE ersetzte_nummern <> 'gelesen' AND bestaetigt_am IS NULL ORDER BY id",
                        [&](Statement& st) {
                          // A record without a safety copy has NULL here, which is kept apart from
                          // a path. Confirmed records are filtered out, so they are not carried
                          // into the next store.
                          out.unsettled.push_back({st.text(0), st.text(1), st.optional_text(2)});
                        });
      !r)
    return std::unexpected(std::move(r.error()));
  return out;
}

// Selects exactly the rows read_issued_numbers passes over. Both columns are cast to text so that
// a value of the wrong storage type can still be shown, and one such row is enough for the
// message.
DbResult<std::optional<std::string>> unusable_counter(Connection& store) {
  auto has = has_table(store, "rechnungsnummer_counter");
  if (!has) return std::unexpected(std::move(has.error()));
  if (!*has) return std::nullopt;
  std::optional<std::string> out;
  if (auto r = each_row(store,
                        std::string("SELECT CAST(jahr AS TEXT), CAST(naechste_nummer AS TEXT) FROM "
                                    "rechnungsnummer_counter WHERE NOT (") +
                            std::string(kSoundCounter) + ") LIMIT 1",
                        [&](Statement& st) {
                          out = fmt::format("Der Rechnungsnummernzähler des Jahres {} steht auf {}", st.text(0),
                                            st.text(1));
                        });
      !r)
    return std::unexpected(std::move(r.error()));
  return out;
}

DbStatus record_restore(Connection& restored, const Replaced& replaced, const std::string& restored_at) {
  auto tx = Transaction::begin(restored);
  if (!tx) return std::unexpected(std::move(tx.error()));
  std::vector<std::string> missing;
  if (replaced.issued) {
    if (auto r = raise_counters(restored, replaced.issued->next); !r) return r;
    auto lacks = lacking(restored, replaced.issued->numbers);
    if (!lacks) return std::unexpected(std::move(lacks.error()));
    missing = std::move(*lacks);
  }
  // Numbers that could be read win over a safety copy: with both present the state is 'gelesen'
  // and open_checks will not list the record.
  const char* state = replaced.issued ? "gelesen" : replaced.safety_copy ? "offen" : "unbekannt";
  const bool settled = replaced.issued && missing.empty();
  auto add = restored.prepare(
      "INSERT INTO wiederherstellungen (wiederhergestellt_am, ersetzte_nummern, sicherheitskopie, bestaetigt_am) "
      "VALUES (?1, ?2, ?3, ?4)");
  if (!add) return std::unexpected(std::move(add.error()));
  add->bind(1, restored_at).bind(2, state).bind(3, replaced.safety_copy);
  add->bind(4, settled ? std::optional(restored_at) : std::nullopt);
  if (auto r = add->run(); !r) return r;
  // Taken right after the insert, because the inserts below would change the last row id.
  const std::int64_t id = restored.last_insert_rowid();
  if (auto r = add_missing(restored, id, missing); !r) return r;
  // What the replaced store had not settled itself stays open here.
  if (replaced.issued)
    for (const auto& check : replaced.issued->unsettled) {
      // SQLite keeps bound values across a reset, so the fourth one is set to NULL explicitly.
      // Otherwise a restore settled at once would pass its confirmation time on to the checks
      // carried over. Those keep their own time, state and path, so an 'offen' one turns up in
      // open_checks of the restored store.
      add->reset();
      add->bind(1, check.restored_at).bind(2, check.state).bind(3, check.safety_copy).bind_null(4);
      if (auto r = add->run(); !r) return r;
    }
  // Its numbers are known from here on: a floor file beside it is not its own.
  if (auto r = mark_old_floor_checked(restored, restored_at); !r) return r;
  return tx->commit();
}

// The list is complete before it is returned, so the caller can settle its entries without a read
// still running. Settling takes an entry off the list, as its state is no longer 'offen'.
DbResult<std::vector<std::pair<std::int64_t, std::string>>> open_checks(Connection& store) {
  std::vector<std::pair<std::int64_t, std::string>> out;
  if (auto r = each_row(store,
                        "SELECT id, sicherheitskopie FROM wiederherstellungen WHERE ersetzte_nummern = 'offen' "
                        "AND sicherheitskopie IS NOT NULL ORDER BY id",
                        [&](Statement& st) { out.emplace_back(st.int64(0), st.text(1)); });
      !r)
    return std::unexpected(std::move(r.error()));
  return out;
}

// Missing numbers are added to the existing record and bestaetigt_am is left as it is. A check
// that ends as 'gelesen' with nothing lacking therefore adds nothing to unconfirmed_numbers even
// while unconfirmed.
DbStatus settle_check(Connection& store, std::int64_t id, const std::optional<IssuedNumbers>& found) {
  auto tx = Transaction::begin(store);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (found) {
    if (auto r = raise_counters(store, found->next); !r) return r;
    auto lacks = lacking(store, found->numbers);
    if (!lacks) return std::unexpected(std::move(lacks.error()));
    if (auto r = add_missing(store, id, *lacks); !r) return r;
  }
  auto st = store.prepare("UPDATE wiederherstellungen SET ersetzte_nummern = ?2 WHERE id = ?1");
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, id).bind(2, found ? "gelesen" : "unbekannt");
  if (auto r = st->run(); !r) return r;
  return tx->commit();
}

// Two restores can have recorded the same number, hence DISTINCT. A check still 'offen' counts as
// unknown just like one given up.
DbResult<UnconfirmedNumbers> unconfirmed_numbers(Connection& store) {
  UnconfirmedNumbers out;
  auto recorded = has_table(store, "wiederherstellungen");
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  if (!*recorded) return out;
  if (auto r = each_row(store,
                        "SELECT DISTINCT f.rechnungsnummer FROM wiederherstellung_fehlende_nummern f JOIN "
                        "wiederherstellungen w ON w.id = f.wiederherstellung_id WHERE w.bestaetigt_am IS NULL "
                        "ORDER BY f.rechnungsnummer",
                        [&](Statement& st) { out.missing.push_back(st.text(0)); });
      !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = each_row(store,
                        "SELECT 1 FROM wiederherstellungen WHERE bestaetigt_am IS NULL AND ersetzte_nummern <> "
                        "'gelesen' LIMIT 1",
                        [&](Statement&) { out.unknown = true; });
      !r)
    return std::unexpected(std::move(r.error()));
  return out;
}

// Rows already confirmed keep their earlier time.
DbStatus confirm_restores(Connection& store, const std::string& now) {
  auto st = store.prepare("UPDATE wiederherstellungen SET bestaetigt_am = ?1 WHERE bestaetigt_am IS NULL");
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, now);
  return st->run();
}

namespace {

// One usable line is enough for a result, whatever else the text holds. Blank lines count neither
// as usable nor as ignored.
std::optional<OldNumberFloor> parse_old_floor(std::string_view text) {
  OldNumberFloor out;
  bool usable = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const auto words = words_of(text.substr(at, end - at));
    // For a last line without a newline, `end` is the text size and this steps past it, which ends
    // the loop.
    at = end + 1;
    if (words.empty()) continue;
    int year = 0;
    std::int64_t n = 0;
    // The bound is one above the last issued number because the line names the next one: after
    // 2147483647 that is 2147483648. The word count is tested before the words are read.
    if (words[0] == "next" && words.size() == 3 && whole_number(words[1], year) && whole_number(words[2], n) &&
        year >= 1 && year <= 9999 && n >= 1 && n <= kOldLastIssued + 1) {
      raise(out.next, year, n);
      usable = true;
      continue;
    }
    if (words[0] == "missing" && words.size() == 2) {
      // Only the form issuing writes: another spelling would never match the store's own.
      const auto parsed = records::parse_invoice_number(words[1]);
      if (parsed && parsed->first >= 1 && parsed->first <= 9999 && parsed->second >= 1 &&
          parsed->second <= kOldLastIssued && records::invoice_number(parsed->first, parsed->second) == words[1]) {
        out.missing.emplace(words[1]);
        usable = true;
        continue;
      }
    }
    // Known keywords with a wrong word count or a value out of range end up here too.
    ++out.ignored;
  }
  // An empty file is that version's floor of a restore that had nothing to raise.
  if (!usable && out.ignored > 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<OldNumberFloor> read_old_floor_file(const std::filesystem::path& file) {
  // Never through a link, and never waiting on a pipe or device put in its place.
  auto text = host::read_plain_file(file, kOldFloorMaxBytes);
  if (!text) return std::nullopt;
  return parse_old_floor(*text);
}

DbResult<bool> old_floor_checked(Connection& store) {
  auto has = has_table(store, "app_settings");
  // Returns the failure and the plain false alike: a store without app_settings cannot carry the
  // mark.
  if (!has || !*has) return has;
  auto st = store.prepare("SELECT 1 FROM app_settings WHERE key = ?1");
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, kOldFloorChecked);
  return st->step();
}

// Counters, record and mark are committed together, so an interrupted run leaves the store
// unmarked and can be repeated. If the floor says 5 for a year but lists a missing number 9 of
// that year, its counter is raised to at least 10.
DbStatus take_old_floor(Connection& store, const std::optional<OldNumberFloor>& floor, const std::string& now) {
  auto tx = Transaction::begin(store);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (floor) {
    // A number the backup lacks was given out: the next one of its year lies above it too.
    std::map<int, std::int64_t> next = floor->next;
    for (const auto& number : floor->missing)
      if (auto parsed = parse_final_number(number)) raise(next, parsed->first, parsed->second + 1);
    if (auto r = raise_counters(store, next); !r) return r;
    auto lacks = lacking(store, floor->missing);
    if (!lacks) return std::unexpected(std::move(lacks.error()));
    auto add = store.prepare(
        "INSERT INTO wiederherstellungen (wiederhergestellt_am, ersetzte_nummern, bestaetigt_am) VALUES (?1, "
        "'gelesen', ?2)");
    if (!add) return std::unexpected(std::move(add.error()));
    // With nothing lacking there is nothing to ask the user, so the record is confirmed as it is
    // written.
    add->bind(1, now).bind(2, lacks->empty() ? std::optional(now) : std::nullopt);
    if (auto r = add->run(); !r) return r;
    if (auto r = add_missing(store, store.last_insert_rowid(), *lacks); !r) return r;
  }
  if (auto r = mark_old_floor_checked(store, now); !r) return r;
  return tx->commit();
}

}  // namespace velmoran::db
