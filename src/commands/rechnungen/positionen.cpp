// Invoice positions, unbilled sessions and the base fee of a session. The page
// prices positions; here the amounts are rounded to whole cents and these rules
// hold: only a draft's positions change (an issued invoice is corrected by
// cancellation), a line bills one session, at its code's GOÄ fee on the
// session's day and under a text that names the code, a session is billed by at
// most one invoice that is not cancelled and only on an invoice of its own
// patient once its appointment has ended, a factor lies between the simple rate
// 1.0 and the GOÄ's upper rate 3.5 with two decimals at most and one above 2.3
// needs a reason, and a line claims single fee × factor rounded once, above 0
// (only a cancellation invoice, made by the status change, holds lines below 0).
// Issuing checks every line again by the same rules. Every change commits
// together with its audit rows.
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "commands/rechnungen/rechnung_store.hpp"
#include "commands/rechnungen/rechnungen.hpp"
#include "commands/shared/tarif.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "host/clock.hpp"
#include "json/number.hpp"
#include "records/calendar.hpp"
#include "records/money.hpp"

namespace velmoran::commands::rechnungen {

namespace {

constexpr double kSteigerungsfaktorSchwellenwert = 2.3;
constexpr double kSteigerungsfaktorMin = 1.0;
constexpr double kSteigerungsfaktorMax = 3.5;
constexpr std::string_view kTable = "rechnungs_positionen";

// When a session's appointment ends: its start plus its duration (a missing one
// counts as the default 50 minutes, a negative one as none), as datetime()
// writes it; NULL when the start is no date and time.
constexpr std::string_view kTerminEnde =
    "datetime(t.datum || ' ' || t.uhrzeit, '+' || max(COALESCE(t.dauer, 50), 0) || ' minutes')";

// Length of the Unicode white space character at the front of `s` (0 if none).
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  for (std::string_view sp :
       {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
        "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"})
    if (s.starts_with(sp)) return sp.size();
  return 0;
}

// Whether the text holds nothing but white space (ASCII or Unicode).
bool only_space(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = space_at_front(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

// A factor as the page writes it: "2,3".
std::string german_factor(double f) {
  std::string text = json::format_double(f);
  for (char& c : text)
    if (c == '.') c = ',';
  return text;
}

// Values no invoice line can hold: a factor outside 1.0–3.5 or none, a single fee
// or amount that is no finite number or not above 0, an amount other than single
// fee × factor rounded once.
Status check_values(const records::NewRechnungsPosition& p) {
  if (!p.steigerungsfaktor || !std::isfinite(*p.steigerungsfaktor) || *p.steigerungsfaktor < kSteigerungsfaktorMin ||
      *p.steigerungsfaktor > kSteigerungsfaktorMax)
    return std::unexpected(AppError::validation("Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen"));
  if (!records::two_decimals(*p.steigerungsfaktor))
    return std::unexpected(AppError::validation(records::kFaktorDecimals));
  const auto betrag = records::to_cents(p.betrag);
  const auto einzel = p.einzelbetrag ? records::to_cents(*p.einzelbetrag) : std::optional<std::int64_t>(0);
  if (!betrag || !einzel) return std::unexpected(AppError::validation("Der Betrag muss eine gültige Zahl sein"));
  if (*einzel <= 0) return std::unexpected(AppError::validation("Der Einzelbetrag muss über 0,00 € liegen"));
  if (*betrag <= 0) return std::unexpected(AppError::validation("Der Betrag einer Position muss über 0,00 € liegen"));
  const auto expected = records::line_amount_cents(*p.einzelbetrag, *p.steigerungsfaktor);
  if (expected != betrag)
    return std::unexpected(AppError::validation(
        fmt::format("Der Betrag {} ist nicht Einzelbetrag × Steigerungsfaktor ({} × {} = {})",
                    records::german_euros(*betrag), records::german_euros(*einzel), german_factor(*p.steigerungsfaktor),
                    expected ? records::german_euros(*expected) : std::string("?"))));
  return {};
}

// The position as stored: its amounts in whole cents.
records::NewRechnungsPosition in_cents(records::NewRechnungsPosition p) {
  p.betrag = records::round_to_cents(p.betrag);
  if (p.einzelbetrag) p.einzelbetrag = records::round_to_cents(*p.einzelbetrag);
  return p;
}

// Refuses any position change on an invoice that is no longer a draft. An
// invoice that is not there is left to the foreign key.
Status refuse_issued(db::Connection& conn, std::int64_t rechnung_id) {
  auto status = db::maybe_one<std::string>(
      conn, "SELECT status FROM rechnungen WHERE id = ?", [](const db::Row& row) { return row.text(0); }, rechnung_id);
  if (!status) return std::unexpected(status.error());
  if (*status && **status != to_string(RechnungStatus::Entwurf))
    return std::unexpected(AppError::validation(std::string(kIssuedUnchangeable)));
  return {};
}

// The stored position (its amounts read in cents); nullopt when there is none.
Result<std::optional<records::RechnungsPosition>> stored_position(db::Connection& conn, std::int64_t id) {
  return db::maybe_one<records::RechnungsPosition>(
      conn,
      "SELECT id, rechnung_id, sitzung_id, beschreibung, einzelbetrag, steigerungsfaktor, betrag,\n"
      "begruendung_text, begruendung_id\n"
      "FROM rechnungs_positionen\n"
      "WHERE id = ?",
      map_position_row, id);
}

std::optional<std::string> audit_text(const std::optional<std::int64_t>& v) {
  return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
}
std::optional<std::string> audit_text(const std::optional<double>& v) {
  return v ? std::optional<std::string>(json::format_double(*v)) : std::nullopt;
}

// One audit row per changed column, as for every other record; the first failed
// write is answered.
Status audit_changes(db::Connection& conn, std::int64_t id, const records::RechnungsPosition& old,
                     const records::NewRechnungsPosition& now) {
  Status failed;
  const auto field = [&](std::string_view name, const std::optional<std::string>& a,
                         const std::optional<std::string>& b) {
    if (failed) failed = db::audit_field_update_tx(conn, kTable, id, name, db::view(a), db::view(b));
  };
  field("rechnung_id", audit_text(std::optional(old.rechnung_id)), audit_text(std::optional(now.rechnung_id)));
  field("sitzung_id", audit_text(old.sitzung_id), audit_text(now.sitzung_id));
  field("beschreibung", old.beschreibung, now.beschreibung);
  field("einzelbetrag", audit_text(old.einzelbetrag), audit_text(now.einzelbetrag));
  field("steigerungsfaktor", audit_text(old.steigerungsfaktor), audit_text(now.steigerungsfaktor));
  field("betrag", audit_text(std::optional(old.betrag)), audit_text(std::optional(now.betrag)));
  field("begruendung_text", old.begruendung_text, now.begruendung_text);
  field("begruendung_id", audit_text(old.begruendung_id), audit_text(now.begruendung_id));
  return failed;
}

// The points of `code`'s tariff valid on `datum`; nullopt when none is.
Result<std::optional<std::int32_t>> tariff_points(db::Connection& conn, const std::string& code,
                                                  const std::string& datum) {
  return db::maybe_one<std::int32_t>(
      conn, "SELECT punktzahl\n" + std::string(shared::kValidOnDate),
      [](const db::Row& row) { return db::int32(row, 0); }, code, datum);
}

// Whether `text` names `code` as a word of its own ("870", not "8700").
bool names_code(std::string_view text, std::string_view code) {
  const auto alnum = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; };
  for (std::size_t at = text.find(code); at != std::string_view::npos; at = text.find(code, at + 1)) {
    const std::size_t end = at + code.size();
    if ((at == 0 || !alnum(text[at - 1])) && (end == text.size() || !alnum(text[end]))) return true;
  }
  return false;
}

// A session's line bills its code's GOÄ fee on the session's day (points ×
// point value, rounded once) and names the code, so that the invoice shows
// what § 12 GOÄ asks. The session exists: check_billed_session found it.
Status check_session_line(db::Connection& conn, const records::NewRechnungsPosition& p) {
  struct Held {
    std::string code, datum;
  };
  auto held = db::query_one<Held>(
      conn, "SELECT s.goa_code, t.datum FROM sitzungen s INNER JOIN termine t ON t.id = s.termin_id WHERE s.id = ?",
      [](const db::Row& row) -> Result<Held> {
        Held h;
        if (auto r = db::fields({db::into(row.text(0), h.code), db::into(row.text(1), h.datum)}); !r)
          return std::unexpected(r.error());
        return h;
      },
      *p.sitzung_id);
  if (!held) return std::unexpected(held.error());
  const std::string day = records::numeric_german_date(held->datum);
  auto punkte = tariff_points(conn, held->code, held->datum);
  if (!punkte) return std::unexpected(punkte.error());
  const auto fee = *punkte ? records::goa_fee_cents(**punkte, 1.0) : std::nullopt;
  if (!fee)
    return std::unexpected(AppError::business_rule(
        fmt::format("Für die GOÄ-Ziffer {} gibt es am {} keinen Tarif: Die Sitzung kann so nicht abgerechnet werden.",
                    held->code, day)));
  const auto einzel = records::to_cents(*p.einzelbetrag);
  if (einzel != fee)
    return std::unexpected(AppError::business_rule(fmt::format(
        "Der Einzelbetrag {} ist nicht die GOÄ-Gebühr der Ziffer {} am {} ({}).",
        einzel ? records::german_euros(*einzel) : std::string("?"), held->code, day, records::german_euros(*fee))));
  if (!names_code(p.beschreibung, held->code))
    return std::unexpected(AppError::business_rule(
        fmt::format("Der Text der Position muss die GOÄ-Ziffer {} der Sitzung nennen.", held->code)));
  return {};
}

// The rules on the session: billed once, by an invoice of its patient, after it
// took place, at its fee. `self` leaves the position being changed out. An
// invoice that is not there is left to the foreign key.
Status check_session(db::Connection& conn, const records::NewRechnungsPosition& p, std::optional<std::int64_t> self) {
  // Cancellation lines, the only ones without a session, are written by the
  // status change, not here.
  if (!p.sitzung_id)
    return std::unexpected(AppError::business_rule(
        "Eine Position ohne Sitzung nennt weder das Datum der Behandlung noch die GOÄ-Ziffer, wie § 12 GOÄ es "
        "verlangt: Bitte eine Sitzung abrechnen."));
  std::string sql =
      "SELECT COUNT(*) FROM rechnungs_positionen rp\n"
      "INNER JOIN rechnungen r ON rp.rechnung_id = r.id\n"
      "WHERE rp.sitzung_id = ? AND r.status != 'storniert'";
  if (self) sql += " AND rp.id != ?";
  auto n = self ? db::count(conn, sql, *p.sitzung_id, *self) : db::count(conn, sql, *p.sitzung_id);
  if (!n) return std::unexpected(n.error());
  if (*n > 0)
    return std::unexpected(AppError::business_rule(
        fmt::format("Sitzung {} ist bereits in einer aktiven Rechnung abgerechnet", *p.sitzung_id)));
  struct Head {
    std::int64_t patient_id = 0;
    std::string datum;
  };
  auto head = db::maybe_one<Head>(
      conn, "SELECT patient_id, rechnungsdatum FROM rechnungen WHERE id = ?",
      [](const db::Row& row) -> Result<Head> {
        Head h;
        if (auto r = db::fields({db::into(row.int64(0), h.patient_id), db::into(row.text(1), h.datum)}); !r)
          return std::unexpected(r.error());
        return h;
      },
      p.rechnung_id);
  if (!head) return std::unexpected(head.error());
  if (!*head) return {};
  if (auto r = check_billed_session(conn, (*head)->patient_id, (*head)->datum, *p.sitzung_id); !r) return r;
  return check_session_line(conn, p);
}

// The rules on the session and the reason, session first.
Status check_rules(db::Connection& conn, const records::NewRechnungsPosition& p, std::optional<std::int64_t> self) {
  if (auto r = check_session(conn, p, self); !r) return r;
  if (p.steigerungsfaktor && *p.steigerungsfaktor > kSteigerungsfaktorSchwellenwert &&
      (!p.begruendung_text || only_space(*p.begruendung_text)))
    return std::unexpected(AppError::business_rule("Bei Steigerungsfaktor > 2,3 ist eine Begründung erforderlich"));
  return {};
}

// Writes the position's eight fields, in column order, then `tail` (the id of an update).
template <class... Tail>
Status write_position(db::Connection& conn, std::string_view sql, const records::NewRechnungsPosition& p,
                      const Tail&... tail) {
  return db::execute(conn, sql, p.rechnung_id, p.sitzung_id, p.beschreibung, p.einzelbetrag, p.steigerungsfaktor,
                     p.betrag, p.begruendung_text, p.begruendung_id, tail...);
}

// ist_abgerechnet stays false: these are the unbilled ones.
Result<records::Sitzung> map_unbilled_row(const db::Row& row) {
  using db::into;
  records::Sitzung s;
  if (auto r = db::fields({into(row.int64(0), s.id), into(row.int64(1), s.termin_id), into(row.int64(2), s.therapie_id),
                           into(row.int64(3), s.patient_id), into(row.text(4), s.patient_name),
                           into(row.text(5), s.datum), into(row.text(6), s.uhrzeit), into(row.text(7), s.goa_code),
                           into(row.opt_text(8), s.dokumentation)});
      !r)
    return std::unexpected(r.error());
  return s;
}

}  // namespace

Status check_billed_session(db::Connection& conn, std::int64_t patient_id, std::string_view datum,
                            std::int64_t sitzung_id) {
  // Billable once its appointment has ended (start plus duration), by the
  // program's clock, as the list of unbilled sessions has it: a session still
  // running is not yet. A start that cannot be read as a time leaves the day to
  // decide.
  const std::string now = host::local_now_text();
  struct Held {
    std::int64_t patient_id = 0;
    std::string datum, uhrzeit;
    std::optional<std::int64_t> ended;
    std::optional<std::string> end;
  };
  auto held = db::maybe_one<Held>(
      conn,
      "SELECT th.patient_id, t.datum, t.uhrzeit, " + std::string(kTerminEnde) + " <= ?1, strftime('%H:%M', " +
          std::string(kTerminEnde) +
          ") FROM sitzungen s\n"
          "INNER JOIN therapien th ON s.therapie_id = th.id\n"
          "INNER JOIN termine t ON s.termin_id = t.id\n"
          "WHERE s.id = ?2",
      [](const db::Row& row) -> Result<Held> {
        Held h;
        if (auto r = db::fields({db::into(row.int64(0), h.patient_id), db::into(row.text(1), h.datum),
                                 db::into(row.text(2), h.uhrzeit), db::into(row.opt_int64(3), h.ended),
                                 db::into(row.opt_text(4), h.end)});
            !r)
          return std::unexpected(r.error());
        return h;
      },
      now, sitzung_id);
  if (!held) return std::unexpected(held.error());
  if (!*held) return std::unexpected(AppError::not_found("Sitzung", sitzung_id));
  const auto& [owner, day, time, ended, end] = **held;
  if (owner != patient_id)
    return std::unexpected(AppError::business_rule(fmt::format(
        "Die Sitzung vom {} gehört nicht zum Patienten dieser Rechnung.", records::numeric_german_date(day))));
  const std::string today = now.substr(0, 10);
  if (ended ? *ended == 0 : day > today) {
    const std::string shown = records::numeric_german_date(day);
    if (ended && day <= today)
      return std::unexpected(AppError::business_rule(
          fmt::format("Die Sitzung vom {} um {} Uhr ist erst um {} Uhr zu Ende und kann erst dann abgerechnet werden.",
                      shown, time, end.value_or("?"))));
    return std::unexpected(AppError::business_rule(
        fmt::format("Die Sitzung vom {} hat noch nicht stattgefunden und kann nicht abgerechnet werden.", shown)));
  }
  if (day > datum)
    return std::unexpected(
        AppError::business_rule(fmt::format("Die Sitzung vom {} liegt nach dem Rechnungsdatum {}.",
                                            records::numeric_german_date(day), records::numeric_german_date(datum))));
  return {};
}

Status check_draft_lines(db::Connection& conn, std::int64_t rechnung_id) {
  auto lines = db::query_all<records::RechnungsPosition>(
      conn,
      "SELECT id, rechnung_id, sitzung_id, beschreibung, einzelbetrag, steigerungsfaktor, betrag,\n"
      "begruendung_text, begruendung_id\n"
      "FROM rechnungs_positionen\n"
      "WHERE rechnung_id = ?\n"
      "ORDER BY id",
      map_position_row, rechnung_id);
  if (!lines) return std::unexpected(lines.error());
  // Each line as it stands today, by the rules it was written under: a line
  // priced before a tariff changed, whose session went, or written by an older
  // version without those rules is named with what no longer holds.
  std::string refused;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    const auto& line = (*lines)[i];
    Status held;
    if (!line.sitzung_id)
      held = std::unexpected(AppError::business_rule(
          "Sie rechnet keine Sitzung ab (die Sitzung wurde gelöscht, oder die Position wurde ohne Sitzung angelegt). "
          "Bitte entfernen Sie die Position."));
    else if (held = check_values(line); held)
      held = check_rules(conn, line, line.id);
    if (held) continue;
    const auto kind = held.error().kind();
    if (kind != AppError::Kind::BusinessRule && kind != AppError::Kind::Validation) return held;
    const std::string& why = held.error().details();
    refused += fmt::format("{}Position {} „{}“: {}{}", refused.empty() ? "" : " ", i + 1, line.beschreibung, why,
                           why.ends_with('.') ? "" : ".");
  }
  if (refused.empty()) return {};
  return std::unexpected(AppError::business_rule("Die Rechnung kann so nicht ausgestellt werden. " + refused));
}

Result<records::RechnungsPosition> map_position_row(const db::Row& row) {
  using db::into;
  records::RechnungsPosition p;
  if (auto s =
          db::fields({into(row.int64(0), p.id), into(row.int64(1), p.rechnung_id), into(row.opt_int64(2), p.sitzung_id),
                      into(row.text(3), p.beschreibung), into(row.opt_real(4), p.einzelbetrag),
                      into(row.opt_real(5), p.steigerungsfaktor), into(row.real(6), p.betrag),
                      into(row.opt_text(7), p.begruendung_text), into(row.opt_int64(8), p.begruendung_id)});
      !s)
    return std::unexpected(s.error());
  // Rows written before amounts were kept in cents are read in cents.
  p.betrag = records::round_to_cents(p.betrag);
  if (p.einzelbetrag) p.einzelbetrag = records::round_to_cents(*p.einzelbetrag);
  return p;
}

Result<std::vector<records::RechnungsPosition>> get_rechnungs_positionen(db::DatabaseState& db,
                                                                         std::int64_t rechnung_id) {
  return db.with_connection([&](db::PooledConnection& c) {
    return db::query_all<records::RechnungsPosition>(
        c.conn(),
        "SELECT id, rechnung_id, sitzung_id, beschreibung, einzelbetrag, steigerungsfaktor, betrag,\n"
        "begruendung_text, begruendung_id\n"
        "FROM rechnungs_positionen\n"
        "WHERE rechnung_id = ?\n"
        "ORDER BY id",
        map_position_row, rechnung_id);
  });
}

Result<std::int64_t> create_rechnungs_position(db::DatabaseState& db, const records::NewRechnungsPosition& sent) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    if (auto r = check_values(sent); !r) return std::unexpected(r.error());
    const auto position = in_cents(sent);
    if (auto r = refuse_issued(conn, position.rechnung_id); !r) return std::unexpected(r.error());
    if (auto r = check_rules(conn, position, std::nullopt); !r) return std::unexpected(r.error());
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = write_position(conn,
                                "INSERT INTO rechnungs_positionen (rechnung_id, sitzung_id, beschreibung, "
                                "einzelbetrag, steigerungsfaktor, betrag, begruendung_text, begruendung_id)\n"
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                position);
        !r)
      return std::unexpected(r.error());
    const std::int64_t id = conn.last_insert_rowid();
    if (auto r = db::audit_create_tx(conn, kTable, id); !r) return std::unexpected(r.error());
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
    return id;
  });
}

Status update_rechnungs_position(db::DatabaseState& db, std::int64_t id, const records::NewRechnungsPosition& sent) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    if (auto r = check_values(sent); !r) return r;
    const auto position = in_cents(sent);
    auto old = stored_position(conn, id);
    if (!old) return std::unexpected(old.error());
    // Neither out of nor into an issued invoice.
    if (*old) {
      if (auto r = refuse_issued(conn, (*old)->rechnung_id); !r) return r;
    }
    if (auto r = refuse_issued(conn, position.rechnung_id); !r) return r;
    if (auto r = check_rules(conn, position, id); !r) return r;
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = write_position(conn,
                                "UPDATE rechnungs_positionen SET rechnung_id = ?, sitzung_id = ?, beschreibung = ?, "
                                "einzelbetrag = ?, steigerungsfaktor = ?, betrag = ?, begruendung_text = ?, "
                                "begruendung_id = ?\n"
                                "WHERE id = ?",
                                position, id);
        !r)
      return r;
    if (*old)
      if (auto r = audit_changes(conn, id, **old, position); !r) return r;
    return db::commit(*tx);
  });
}

Status delete_rechnungs_position(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    auto old = stored_position(conn, id);
    if (!old) return std::unexpected(old.error());
    if (!*old) return {};  // nothing to delete
    if (auto r = refuse_issued(conn, (*old)->rechnung_id); !r) return r;
    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = db::log_audit_tx(conn, "DELETE", kTable, id, std::nullopt, std::nullopt, std::nullopt); !r) return r;
    if (auto r = db::execute(conn, "DELETE FROM rechnungs_positionen WHERE id = ?", id); !r) return r;
    return db::commit(*tx);
  });
}

Result<std::vector<records::Sitzung>> get_unbilled_sitzungen(db::DatabaseState& db,
                                                             std::optional<std::int64_t> patient_id) {
  return db.with_connection([&](db::PooledConnection& c) {
    std::string sql =
        "SELECT s.id, s.termin_id, s.therapie_id, th.patient_id, p.name,\n"
        "t.datum, t.uhrzeit, s.goa_code, s.dokumentation,\n"
        "0 as ist_abgerechnet\n"
        "FROM sitzungen s\n"
        "INNER JOIN termine t ON s.termin_id = t.id\n"
        "INNER JOIN therapien th ON s.therapie_id = th.id\n"
        "INNER JOIN patients p ON th.patient_id = p.id\n"
        "WHERE s.id NOT IN (\n"
        "SELECT rp.sitzung_id\n"
        "FROM rechnungs_positionen rp\n"
        "INNER JOIN rechnungen r ON rp.rechnung_id = r.id\n"
        "WHERE rp.sitzung_id IS NOT NULL\n"
        "AND r.status != 'storniert'\n"
        ")\n";
    if (patient_id) sql += "AND th.patient_id = ?\n";
    sql += "AND " + std::string(kTerminEnde) +
           " <= ?\n"
           "ORDER BY t.datum DESC, t.uhrzeit DESC";
    // The program's clock, not the database's: the same "now" as the billing rules.
    const std::string now = host::local_now_text();
    return patient_id ? db::query_all<records::Sitzung>(c.conn(), sql, map_unbilled_row, *patient_id, now)
                      : db::query_all<records::Sitzung>(c.conn(), sql, map_unbilled_row, now);
  });
}

Result<double> calculate_sitzung_betrag(db::DatabaseState& db, std::int64_t sitzung_id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<double> {
    auto& conn = c.conn();
    // Every failure of the two lookups is reported as the missing session or the
    // missing tariff, with the database's own text.
    std::string code, datum;
    {
      auto missing = [&](std::string_view why) {
        return std::unexpected(AppError::internal(fmt::format("Sitzung {} nicht gefunden: {}", sitzung_id, why)));
      };
      auto st = conn.prepare(
          "SELECT s.goa_code, t.datum\n"
          "FROM sitzungen s\n"
          "INNER JOIN termine t ON s.termin_id = t.id\n"
          "WHERE s.id = ?");
      if (!st) return missing(st.error().message);
      st->bind(1, sitzung_id);
      if (auto r = st->expect_row(); !r) return missing(r.error().message);
      const db::Row row(*st);
      if (auto r = db::fields({db::into(row.text(0), code), db::into(row.text(1), datum)}); !r)
        return missing(r.error().details());
    }
    auto no_tariff = [&](std::string_view why) {
      return std::unexpected(
          AppError::internal(fmt::format("Kein GOÄ-Tarif gefunden für Code '{}' am {}: {}", code, datum, why)));
    };
    auto st = conn.prepare("SELECT punktzahl\n" + std::string(shared::kValidOnDate));
    if (!st) return no_tariff(st.error().message);
    st->bind(1, code).bind(2, datum);
    if (auto r = st->expect_row(); !r) return no_tariff(r.error().message);
    auto punkte = db::int32(db::Row(*st), 0);
    if (!punkte) return no_tariff(punkte.error().details());
    // The simple rate, priced like every fee: points × 5.82873 ct, rounded once.
    auto cents = records::goa_fee_cents(*punkte, 1.0);
    if (!cents) return no_tariff("Punktzahl außerhalb jedes Betrags");
    return records::from_cents(*cents);
  });
}

}  // namespace velmoran::commands::rechnungen
