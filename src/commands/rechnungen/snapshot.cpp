#include "commands/rechnungen/snapshot.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "commands/rechnungen/rechnungen.hpp"
#include "commands/shared/patient.hpp"
#include "commands/shared/praxis.hpp"
#include "json/field.hpp"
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
Result<Snapshot> read_today(db::Connection& conn, std::int64_t patient_id, const std::string& vorlage) {
  Snapshot out;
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
Result<Snapshot> read_live(db::Connection& conn, std::int64_t rechnung_id, std::int64_t patient_id) {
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

// The two kinds of snapshot share one table layout: an invoice's is keyed by the
// invoice, a dunning letter's by the letter, which has no notes to print. `what`
// names the document in a read failure.
struct SnapshotTable {
  std::string_view insert;
  std::string_view select;
  std::string_view what;
  bool notizen = true;
};
constexpr SnapshotTable kRechnungSnapshot{
    "INSERT INTO rechnung_snapshots (rechnung_id, patient, praxis, positionen, vorlage, notizen)\n"
    "VALUES (?, ?, ?, ?, ?, ?)",
    "SELECT patient, praxis, positionen, vorlage, notizen FROM rechnung_snapshots WHERE rechnung_id = ?",
    "der Rechnung"};
constexpr SnapshotTable kMahnungSnapshot{
    "INSERT INTO mahnung_snapshots (mahnung_id, patient, praxis, positionen, vorlage)\n"
    "VALUES (?, ?, ?, ?, ?)",
    "SELECT patient, praxis, positionen, vorlage, NULL FROM mahnung_snapshots WHERE mahnung_id = ?", "der Mahnung",
    false};

// The stored form of a snapshot, read for as long as documents are kept, so it
// is not the strict form of the page's requests: each of its three texts (the
// patient, the practice, the lines) names its form under "form". Form 1, written
// before the form was named, is the same objects without it and the lines as a
// bare array; form 2 is {"form":2,"positionen":[…]} for the lines and the
// objects with "form":2. A field a snapshot lacks (one a record gained after it
// was written) reads as empty; a form this version does not know is refused. A
// change of a record's keys is a new form (tests/fixtures/snapshots holds one
// snapshot of each).
constexpr std::int64_t kSnapshotForm = 2;
constexpr std::string_view kFormKey = "form";

AppError unreadable(const SnapshotTable& table, std::int64_t id, std::string_view why) {
  return AppError::internal(fmt::format("Gespeicherter Stand {} {} ist nicht lesbar: {}", table.what, id, why));
}

// The form a stored object names: 1 where it names none.
Result<std::int64_t> form_of(const SnapshotTable& table, std::int64_t id, const json::Args& v) {
  const auto it = v.find(kFormKey);
  if (it == v.end()) return 1;
  if (!it->is_number_integer() || (it->get<std::int64_t>() != 1 && it->get<std::int64_t>() != kSnapshotForm))
    return std::unexpected(unreadable(table, id, fmt::format("er hat die unbekannte Form {}", it->dump())));
  return it->get<std::int64_t>();
}

// One record of a snapshot by key: unknown keys are skipped, a missing or null
// field stays empty (a null required field too), a present one is read strictly.
template <json::Record R>
Result<R> read_record(const SnapshotTable& table, std::int64_t id, const json::Args& v) {
  if (!v.is_object()) return std::unexpected(unreadable(table, id, std::string(R::kName) + " ist kein Objekt"));
  if (auto form = form_of(table, id, v); !form) return std::unexpected(form.error());
  R out{};
  std::optional<std::string> failure;
  json::for_each_field(R::fields(), [&](const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::member_type;
    const auto it = v.find(std::string(f.key));
    if (it == v.end() || it->is_null()) return true;
    auto r = json::read<M>(*it);
    if (!r) {
      failure = std::string(f.key) + ": " + r.error();
      return false;
    }
    out.*(f.member) = std::move(*r);
    return true;
  });
  if (failure) return std::unexpected(unreadable(table, id, *failure));
  return out;
}

json::Args parse_text(const std::string& text) { return json::Args::parse(text, nullptr, false); }

template <class T>
json::Value write_record(const T& record) {
  json::Value v = json::write(record);
  v[std::string(kFormKey)] = kSnapshotForm;
  return v;
}

// Stores `snapshot` as `id` of `table` (inside the caller's transaction), in the current form.
Status store_snapshot(db::Connection& conn, const SnapshotTable& table, std::int64_t id, const Snapshot& snapshot) {
  json::Value lines = json::Value::array();
  for (const auto& p : snapshot.positionen) lines.push_back(write_record(p));
  json::Value positionen = json::Value::object();
  positionen[std::string(kFormKey)] = kSnapshotForm;
  positionen["positionen"] = std::move(lines);
  const std::string patient = write_record(snapshot.patient).dump();
  const auto praxis =
      snapshot.praxis ? std::optional<std::string>(write_record(*snapshot.praxis).dump()) : std::nullopt;
  if (!table.notizen) return db::execute(conn, table.insert, id, patient, praxis, positionen.dump(), snapshot.vorlage);
  return db::execute(conn, table.insert, id, patient, praxis, positionen.dump(), snapshot.vorlage, snapshot.notizen);
}

// Snapshot `id` of `table`, of any form this version reads; nullopt when there is none.
Result<std::optional<Snapshot>> read_stored_snapshot(db::Connection& conn, const SnapshotTable& table,
                                                     std::int64_t id) {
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
  if (!*row) return std::optional<Snapshot>();

  Snapshot out;
  out.vorlage = std::move((*row)->vorlage);
  out.notizen = std::move((*row)->notizen);
  auto patient = read_record<records::Patient>(table, id, parse_text((*row)->patient));
  if (!patient) return std::unexpected(patient.error());
  out.patient = std::move(*patient);
  if ((*row)->praxis) {
    auto praxis = read_record<records::PraxisStammdaten>(table, id, parse_text(*(*row)->praxis));
    if (!praxis) return std::unexpected(praxis.error());
    out.praxis = std::move(*praxis);
  }
  json::Args lines = parse_text((*row)->positionen);
  if (lines.is_object()) {
    auto form = form_of(table, id, lines);
    if (!form) return std::unexpected(form.error());
    const auto it = lines.find("positionen");
    lines = it == lines.end() ? json::Args() : json::Args(*it);
  }
  if (!lines.is_array()) return std::unexpected(unreadable(table, id, "keine Liste von Positionen"));
  for (const auto& line : lines) {
    auto p = read_record<RenderPosition>(table, id, line);
    if (!p) return std::unexpected(p.error());
    p->betrag = records::round_to_cents(p->betrag);
    if (p->einzelbetrag) p->einzelbetrag = records::round_to_cents(*p->einzelbetrag);
    out.positionen.push_back(std::move(*p));
  }
  return std::optional<Snapshot>(std::move(out));
}

// The invoice's lines as it prints them: its snapshot once issued, else live.
Result<std::vector<RenderPosition>> snapshot_lines(db::Connection& conn, std::int64_t rechnung_id) {
  auto stored = read_stored_snapshot(conn, kRechnungSnapshot, rechnung_id);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return std::move((*stored)->positionen);
  return live_positions(conn, rechnung_id);
}

// What the dunning letter's snapshot holds when it is taken today: the template of its level, the
// patient and practice of today, the invoice's lines as the invoice prints them.
Result<Snapshot> read_mahnung_today(db::Connection& conn, const MahnungRef& letter) {
  auto out = read_today(conn, letter.patient_id, fmt::format("Mahnung{}", letter.mahnstufe));
  if (!out) return out;
  auto lines = snapshot_lines(conn, letter.rechnung_id);
  if (!lines) return std::unexpected(lines.error());
  out->positionen = std::move(*lines);
  return out;
}

}  // namespace

Result<Snapshot> read_snapshot(db::Connection& conn, const records::Rechnung& rechnung) {
  auto stored = read_stored_snapshot(conn, kRechnungSnapshot, rechnung.id);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return std::move(**stored);
  return read_live(conn, rechnung.id, rechnung.patient_id);
}

Status snapshot_issued(db::Connection& conn, std::int64_t rechnung_id, std::int64_t patient_id) {
  auto live = read_live(conn, rechnung_id, patient_id);
  if (!live) return std::unexpected(live.error());
  return store_snapshot(conn, kRechnungSnapshot, rechnung_id, *live);
}

Status snapshot_storno(db::Connection& conn, std::int64_t storno_id, std::int64_t original_id,
                       std::int64_t patient_id) {
  auto snapshot = read_live(conn, storno_id, patient_id);
  if (!snapshot) return std::unexpected(snapshot.error());

  auto original = snapshot_lines(conn, original_id);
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
  for (auto& line : snapshot->positionen) {
    rank[line.id] = cancelled.size();
    const auto link = cancels.find(line.id);
    if (link == cancels.end()) continue;
    const auto at = rank_of_original.find(link->second);
    if (at == rank_of_original.end()) continue;
    line.datum = cancelled[at->second].datum;
    line.goa_code = cancelled[at->second].goa_code;
    rank[line.id] = at->second;
  }
  std::stable_sort(snapshot->positionen.begin(), snapshot->positionen.end(), [&](const auto& a, const auto& b) {
    return std::pair(rank[a.id], a.id) < std::pair(rank[b.id], b.id);
  });
  return store_snapshot(conn, kRechnungSnapshot, storno_id, *snapshot);
}

Status snapshot_mahnung(db::Connection& conn, const MahnungRef& letter) {
  auto today = read_mahnung_today(conn, letter);
  if (!today) return std::unexpected(today.error());
  return store_snapshot(conn, kMahnungSnapshot, letter.mahnung_id, *today);
}

Result<Snapshot> read_mahnung_snapshot(db::Connection& conn, const MahnungRef& letter) {
  auto stored = read_stored_snapshot(conn, kMahnungSnapshot, letter.mahnung_id);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return std::move(**stored);
  return read_mahnung_today(conn, letter);
}

}  // namespace velmoran::commands::rechnungen
