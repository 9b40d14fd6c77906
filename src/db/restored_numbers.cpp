#include "db/restored_numbers.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "records/invoice_number.hpp"

namespace velmoran::db {

namespace {

DbResult<bool> has_table(Connection& store, std::string_view name) {
  auto st = store.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, name);
  return st->step();
}

void raise(std::map<int, std::int64_t>& next, int year, std::int64_t n) {
  auto [it, added] = next.emplace(year, n);
  if (!added) it->second = std::max(it->second, n);
}

}  // namespace

DbResult<IssuedNumbers> read_issued_numbers(Connection& store) {
  IssuedNumbers out;
  for (const char* table : {"rechnungsnummer_counter", "rechnungen"}) {
    auto has = has_table(store, table);
    if (!has) return std::unexpected(std::move(has.error()));
    if (!*has) return out;
  }
  auto counters = store.prepare("SELECT jahr, naechste_nummer FROM rechnungsnummer_counter");
  if (!counters) return std::unexpected(std::move(counters.error()));
  for (;;) {
    auto row = counters->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    raise(out.next, static_cast<int>(counters->int64(0)), counters->int64(1));
  }
  // Drafts carry "ENTWURF-…" (and "TEMP" for an instant); every other number was given out.
  auto numbers = store.prepare(
      "SELECT rechnungsnummer FROM rechnungen WHERE rechnungsnummer NOT LIKE 'ENTWURF-%' AND rechnungsnummer <> "
      "'TEMP'");
  if (!numbers) return std::unexpected(std::move(numbers.error()));
  for (;;) {
    auto row = numbers->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    std::string number = numbers->text(0);
    if (auto parsed = records::parse_invoice_number(number)) raise(out.next, parsed->first, parsed->second + 1);
    out.numbers.insert(std::move(number));
  }
  return out;
}

NumberFloor floor_after_restore(const std::optional<IssuedNumbers>& replaced, const IssuedNumbers& restored,
                                const NumberFloor& earlier) {
  NumberFloor out;
  out.next = earlier.next;
  std::set<std::string> missing(earlier.missing.begin(), earlier.missing.end());
  if (replaced) {
    for (const auto& [year, n] : replaced->next) raise(out.next, year, n);
    missing.insert(replaced->numbers.begin(), replaced->numbers.end());
  }
  for (const auto& n : restored.numbers) missing.erase(n);
  // A floor at or below what the restored store has reached already changes nothing.
  for (auto it = out.next.begin(); it != out.next.end();) {
    const auto own = restored.next.find(it->first);
    it = own != restored.next.end() && own->second >= it->second ? out.next.erase(it) : std::next(it);
  }
  out.missing.assign(missing.begin(), missing.end());
  return out;
}

std::string floor_text(const NumberFloor& floor) {
  std::string out;
  for (const auto& [year, n] : floor.next) out += "next " + std::to_string(year) + " " + std::to_string(n) + "\n";
  for (const auto& number : floor.missing) out += "missing " + number + "\n";
  return out;
}

Result<std::optional<NumberFloor>> read_floor_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) && !ec) return std::nullopt;
    return std::unexpected(AppError::internal("Cannot read " + file.filename().string()));
  }
  NumberFloor floor;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, value;
    words >> kind >> value;
    if (kind == "missing" && !value.empty()) {
      floor.missing.push_back(value);
      continue;
    }
    std::int64_t n = 0;
    int year = 0;
    const auto y = std::from_chars(value.data(), value.data() + value.size(), year);
    if (kind != "next" || y.ec != std::errc() || !(words >> n))
      return std::unexpected(AppError::internal("Unreadable line in " + file.filename().string()));
    floor.next[year] = n;
  }
  return floor;
}

DbStatus raise_counters(Connection& store, const NumberFloor& floor) {
  if (floor.next.empty()) return {};
  auto st = store.prepare(
      "INSERT INTO rechnungsnummer_counter (jahr, naechste_nummer) VALUES (?1, ?2) "
      "ON CONFLICT(jahr) DO UPDATE SET naechste_nummer = max(naechste_nummer, excluded.naechste_nummer)");
  if (!st) return std::unexpected(std::move(st.error()));
  for (const auto& [year, n] : floor.next) {
    st->reset();
    st->bind(1, year).bind(2, n);
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

}  // namespace velmoran::db
