#include "commands/rechnungen/snapshot.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "commands/rechnungen/rechnungen.hpp"
#include "commands/shared/patient.hpp"
#include "commands/shared/praxis.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "records/money.hpp"

namespace velmoran::commands::rechnungen {

namespace {

using typeset::RenderPosition;

// A position with its appointment date and fee code (columns 9 and 10).
Result<RenderPosition> map_render_position(const db::Row& row) {
  auto stored = map_position_row(row);
  if (!stored) return std::unexpected(stored.error());
  RenderPosition p;
  static_cast<records::RechnungsPosition&>(p) = std::move(*stored);
  if (auto read = db::fields({db::into(row.opt_text(9), p.datum), db::into(row.opt_text(10), p.goa_code)}); !read)
    return std::unexpected(read.error());
  return p;
}

// The invoice's lines in print order: by date of treatment (undated first), then id.
Result<std::vector<RenderPosition>> live_positions(db::Connection& conn, std::int64_t rechnung_id) {
  return db::query_all<RenderPosition>(
      conn,
      "SELECT rp.id, rp.rechnung_id, rp.sitzung_id, rp.beschreibung, rp.einzelbetrag, rp.steigerungsfaktor, "
      "rp.betrag, rp.begruendung_text, rp.begruendung_id, t.datum, s.goa_code FROM rechnungs_positionen rp "
      "LEFT JOIN sitzungen s ON rp.sitzung_id = s.id LEFT JOIN termine t ON s.termin_id = t.id "
      "WHERE rp.rechnung_id = ? ORDER BY t.datum, rp.id",
      map_render_position, rechnung_id);
}

// The patient, the practice (none without data) and the stored template `vorlage`
// as they are now.
Result<Printed> read_today(db::Connection& conn, std::int64_t patient_id, const std::string& vorlage) {
  Printed out;
  auto patient = db::maybe_one<records::Patient>(conn, std::string(shared::kPatientSelect) + " WHERE id = ?",
                                                 shared::map_patient_row, patient_id);
  if (!patient) return std::unexpected(AppError::internal("Patient nicht gefunden: " + patient.error().details()));
  if (!*patient) return std::unexpected(AppError::internal("Patient nicht gefunden: " + DbError::no_rows().message));
  out.patient = std::move(**patient);
  out.praxis = shared::read_praxis_or_none(conn);
  auto content = db::maybe_one<std::string>(
      conn, "SELECT content FROM templates WHERE name = ?", [](const db::Row& row) { return row.text(0); }, vorlage);
  if (!content) return std::unexpected(content.error());
  out.vorlage = std::move(*content);
  return out;
}

// The invoice's patient, practice, template "Rechnung", notes and lines as they are now.
Result<Printed> read_live(db::Connection& conn, std::int64_t rechnung_id, std::int64_t patient_id) {
  auto out = read_today(conn, patient_id, "Rechnung");
  if (!out) return out;
  auto notizen = db::maybe_one<std::optional<std::string>>(
      conn, "SELECT notizen FROM rechnungen WHERE id = ?", [](const db::Row& row) { return row.opt_text(0); },
      rechnung_id);
  if (!notizen) return std::unexpected(notizen.error());
  if (*notizen) out->notizen = std::move(**notizen);
  auto positionen = live_positions(conn, rechnung_id);
  if (!positionen) return std::unexpected(positionen.error());
  out->positionen = std::move(*positionen);
  return out;
}

// The two frozen copies share one form: an invoice's is keyed by the invoice, a
// dunning letter's by the letter, which has no notes to print. `what` names the
// document in a read failure.
struct CopyTable {
  std::string_view insert;
  std::string_view select;
  std::string_view what;
  bool notizen = true;
};
constexpr CopyTable kRechnungCopy{
    "INSERT INTO rechnung_snapshots (rechnung_id, patient, praxis, positionen, vorlage, notizen)\n"
    "VALUES (?, ?, ?, ?, ?, ?)",
    "SELECT patient, praxis, positionen, vorlage, notizen FROM rechnung_snapshots WHERE rechnung_id = ?",
    "der Rechnung"};
constexpr CopyTable kMahnungCopy{
    "INSERT INTO mahnung_snapshots (mahnung_id, patient, praxis, positionen, vorlage)\n"
    "VALUES (?, ?, ?, ?, ?)",
    "SELECT patient, praxis, positionen, vorlage, NULL FROM mahnung_snapshots WHERE mahnung_id = ?", "der Mahnung",
    false};

AppError unreadable(const CopyTable& table, std::int64_t id, std::string_view why) {
  return AppError::internal(fmt::format("Gespeicherter Stand {} {} ist nicht lesbar: {}", table.what, id, why));
}

template <class T>
Result<T> parse_as(const CopyTable& table, std::int64_t id, const json::Args& v) {
  auto r = json::read<T>(v);
  if (!r) return std::unexpected(unreadable(table, id, r.error()));
  return std::move(*r);
}

json::Args parse_text(const std::string& text) { return json::Args::parse(text, nullptr, false); }

// Freezes `printed` as copy `id` of `table` (inside the caller's transaction).
Status store_copy(db::Connection& conn, const CopyTable& table, std::int64_t id, const Printed& printed) {
  json::Value lines = json::Value::array();
  for (const auto& p : printed.positionen) lines.push_back(json::write(p));
  const std::string patient = json::write(printed.patient).dump();
  const auto praxis = printed.praxis ? std::optional<std::string>(json::write(*printed.praxis).dump()) : std::nullopt;
  if (!table.notizen) return db::execute(conn, table.insert, id, patient, praxis, lines.dump(), printed.vorlage);
  return db::execute(conn, table.insert, id, patient, praxis, lines.dump(), printed.vorlage, printed.notizen);
}

// Copy `id` of `table`; nullopt when there is none.
Result<std::optional<Printed>> read_copy(db::Connection& conn, const CopyTable& table, std::int64_t id) {
  struct Texts {
    std::string patient;
    std::optional<std::string> praxis;
    std::string positionen;
    std::optional<std::string> vorlage, notizen;
  };
  auto row = db::maybe_one<Texts>(
      conn, table.select,
      [](const db::Row& r) -> Result<Texts> {
        Texts t;
        if (auto s = db::fields({db::into(r.text(0), t.patient), db::into(r.opt_text(1), t.praxis),
                                 db::into(r.text(2), t.positionen), db::into(r.opt_text(3), t.vorlage),
                                 db::into(r.opt_text(4), t.notizen)});
            !s)
          return std::unexpected(s.error());
        return t;
      },
      id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<Printed>();

  Printed out;
  out.vorlage = std::move((*row)->vorlage);
  out.notizen = std::move((*row)->notizen);
  auto patient = parse_as<records::Patient>(table, id, parse_text((*row)->patient));
  if (!patient) return std::unexpected(patient.error());
  out.patient = std::move(*patient);
  if ((*row)->praxis) {
    auto praxis = parse_as<records::PraxisStammdaten>(table, id, parse_text(*(*row)->praxis));
    if (!praxis) return std::unexpected(praxis.error());
    out.praxis = std::move(*praxis);
  }
  const auto lines = parse_text((*row)->positionen);
  if (!lines.is_array()) return std::unexpected(unreadable(table, id, "keine Liste von Positionen"));
  for (const auto& line : lines) {
    auto p = parse_as<RenderPosition>(table, id, line);
    if (!p) return std::unexpected(p.error());
    p->betrag = records::round_to_cents(p->betrag);
    if (p->einzelbetrag) p->einzelbetrag = records::round_to_cents(*p->einzelbetrag);
    out.positionen.push_back(std::move(*p));
  }
  return std::optional<Printed>(std::move(out));
}

// The invoice's lines as it prints them: frozen once issued, else live.
Result<std::vector<RenderPosition>> printed_lines(db::Connection& conn, std::int64_t rechnung_id) {
  auto frozen = read_copy(conn, kRechnungCopy, rechnung_id);
  if (!frozen) return std::unexpected(frozen.error());
  if (*frozen) return std::move((*frozen)->positionen);
  return live_positions(conn, rechnung_id);
}

// What the dunning letter is frozen with today: the template of its level, the
// patient and practice of today, the invoice's lines as the invoice prints them.
Result<Printed> read_mahnung_today(db::Connection& conn, const MahnungRef& letter) {
  auto out = read_today(conn, letter.patient_id, fmt::format("Mahnung{}", letter.mahnstufe));
  if (!out) return out;
  auto lines = printed_lines(conn, letter.rechnung_id);
  if (!lines) return std::unexpected(lines.error());
  out->positionen = std::move(*lines);
  return out;
}

}  // namespace

Result<Printed> read_printed(db::Connection& conn, const records::Rechnung& rechnung) {
  auto frozen = read_copy(conn, kRechnungCopy, rechnung.id);
  if (!frozen) return std::unexpected(frozen.error());
  if (*frozen) return std::move(**frozen);
  return read_live(conn, rechnung.id, rechnung.patient_id);
}

Status freeze_issued(db::Connection& conn, std::int64_t rechnung_id, std::int64_t patient_id) {
  auto live = read_live(conn, rechnung_id, patient_id);
  if (!live) return std::unexpected(live.error());
  return store_copy(conn, kRechnungCopy, rechnung_id, *live);
}

Status freeze_storno(db::Connection& conn, std::int64_t storno_id, std::int64_t original_id, std::int64_t patient_id) {
  auto printed = read_live(conn, storno_id, patient_id);
  if (!printed) return std::unexpected(printed.error());

  auto original = printed_lines(conn, original_id);
  if (!original) return std::unexpected(original.error());
  const std::vector<RenderPosition> cancelled = std::move(*original);
  auto links = db::query_all<std::pair<std::int64_t, std::optional<std::int64_t>>>(
      conn, "SELECT id, storniert_position_id FROM rechnungs_positionen WHERE rechnung_id = ?",
      [](const db::Row& row) -> Result<std::pair<std::int64_t, std::optional<std::int64_t>>> {
        std::pair<std::int64_t, std::optional<std::int64_t>> link;
        if (auto s = db::fields({db::into(row.int64(0), link.first), db::into(row.opt_int64(1), link.second)}); !s)
          return std::unexpected(s.error());
        return link;
      },
      storno_id);
  if (!links) return std::unexpected(links.error());
  std::map<std::int64_t, std::int64_t> cancels;
  for (const auto& [own, original] : *links)
    if (original) cancels[own] = *original;

  // Each line takes the date and code of the line it cancels and its place in
  // the cancelled invoice's print order; a line without one comes last.
  std::map<std::int64_t, std::size_t> rank_of_original;
  for (std::size_t i = 0; i < cancelled.size(); ++i) rank_of_original[cancelled[i].id] = i;
  std::map<std::int64_t, std::size_t> rank;
  for (auto& line : printed->positionen) {
    rank[line.id] = cancelled.size();
    const auto link = cancels.find(line.id);
    if (link == cancels.end()) continue;
    const auto at = rank_of_original.find(link->second);
    if (at == rank_of_original.end()) continue;
    line.datum = cancelled[at->second].datum;
    line.goa_code = cancelled[at->second].goa_code;
    rank[line.id] = at->second;
  }
  std::stable_sort(printed->positionen.begin(), printed->positionen.end(), [&](const auto& a, const auto& b) {
    return std::pair(rank[a.id], a.id) < std::pair(rank[b.id], b.id);
  });
  return store_copy(conn, kRechnungCopy, storno_id, *printed);
}

Status freeze_mahnung(db::Connection& conn, const MahnungRef& letter) {
  auto today = read_mahnung_today(conn, letter);
  if (!today) return std::unexpected(today.error());
  return store_copy(conn, kMahnungCopy, letter.mahnung_id, *today);
}

Result<Printed> read_mahnung_printed(db::Connection& conn, const MahnungRef& letter) {
  auto frozen = read_copy(conn, kMahnungCopy, letter.mahnung_id);
  if (!frozen) return std::unexpected(frozen.error());
  if (*frozen) return std::move(**frozen);
  return read_mahnung_today(conn, letter);
}

}  // namespace velmoran::commands::rechnungen
