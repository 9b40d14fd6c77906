/*
 * Collects from the database what one document needs and returns it as one value, so typesetting
 * can work without the connection. Each loader runs inside with_connection and stops at the first
 * required read that fails, which gives the caller either a filled result or an error. Invoices
 * and dunning letters take their content from a snapshot and fall back to the template table when
 * it holds no template; the general letter and the patient record read the current rows. The
 * shared helpers at the top turn a missing row into an error and an unreadable logo into no logo.
 */
#include "commands/pdf/loaders.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "commands/rechnungen/snapshot.hpp"
#include "commands/shared/dokument.hpp"
#include "commands/shared/mahnung.hpp"
#include "commands/shared/patient.hpp"
#include "commands/shared/praxis.hpp"
#include "commands/shared/rechnung.hpp"
#include "db/audit.hpp"
#include "db/query.hpp"
#include "typeset/fill.hpp"
#include "records/money.hpp"

namespace velmoran::commands::pdf {

using shared::read_logo_with_extension;
using shared::read_praxis_or_none;
using typeset::DokumentRenderData;
using typeset::LogoFile;
using typeset::MahnungRenderData;
using typeset::PatientenakteData;
using typeset::PatientenakteRechnung;
using typeset::PatientenakteSitzung;
using typeset::PatientenakteTherapie;
using typeset::RechnungRenderData;
using typeset::RenderPosition;

namespace {

// The first row of `sql` mapped, where a missing row or any failure is Internal
// `prefix` followed by the database's text.
template <class T, class F, class... A>
Result<T> required_row(db::Connection& conn, std::string_view prefix, std::string_view sql, F&& map, const A&... args) {
  // The result has two layers: the outer one carries a database failure, the inner one is empty
  // when no row matched. Both have to be checked before the double dereference at the end.
  auto row = db::maybe_one<T>(conn, sql, std::forward<F>(map), args...);
  if (!row) return std::unexpected(AppError::internal(std::string(prefix) + row.error().details()));
  if (!*row) return std::unexpected(AppError::internal(std::string(prefix) + DbError::no_rows().message));
  return std::move(**row);
}

// Columns are read by position, so indexes 0 to 6 must follow the SELECT list in
// load_patientenakte_data. The sessions are not set here; that loader attaches them afterwards,
// using the id read from column 0.
Result<PatientenakteTherapie> map_therapie(const db::Row& row) {
  PatientenakteTherapie t;
  auto read = db::fields({db::into(row.int64(0), t.id), db::into(row.text(1), t.start_datum),
                          db::into(row.opt_text(2), t.end_datum), db::into(row.text(3), t.status),
                          db::into(db::opt_int32(row, 4), t.geplante_sitzungen),
                          db::into(row.opt_text(5), t.diagnose_icd10), db::into(row.opt_text(6), t.notizen)});
  if (!read) return std::unexpected(read.error());
  return t;
}

// Date and time come from the joined appointment, code and documentation from the session itself.
// Just the documentation may be null.
Result<PatientenakteSitzung> map_akte_sitzung(const db::Row& row) {
  PatientenakteSitzung s;
  auto read = db::fields({db::into(row.text(0), s.datum), db::into(row.text(1), s.uhrzeit),
                          db::into(row.text(2), s.goa_code), db::into(row.opt_text(3), s.dokumentation)});
  if (!read) return std::unexpected(read.error());
  return s;
}

// Carries the database id next to the printed invoice, because the loader needs it to sum the
// positions after the rows are read.
struct AkteRechnungRow {
  std::int64_t id = 0;
  PatientenakteRechnung rechnung;
};

// Column 4 comes from the left-joined cancelled invoice and is null when this invoice cancels
// none. The total is not set here; the loader fills it in.
Result<AkteRechnungRow> map_akte_rechnung(const db::Row& row) {
  AkteRechnungRow r;
  auto read =
      db::fields({db::into(row.text(0), r.rechnung.rechnungsnummer), db::into(row.text(1), r.rechnung.rechnungsdatum),
                  db::into(row.text(2), r.rechnung.status), db::into(row.int64(3), r.id),
                  db::into(row.opt_text(4), r.rechnung.storniert_rechnungsnummer)});
  if (!read) return std::unexpected(read.error());
  return r;
}

const std::string kPatientStatement = std::string(shared::kPatientSelect) + " WHERE id = ?";

}  // namespace

namespace {

// The content of the stored template `name`.
Result<std::string> read_template(db::Connection& conn, const std::string& name) {
  // The name serves both the error text and the bound parameter: for "Mahnung2" a missing row
  // reads "Template 'Mahnung2' nicht gefunden: " followed by the no-rows message.
  return required_row<std::string>(
      conn, "Template '" + name + "' nicht gefunden: ", "SELECT content FROM templates WHERE name = ?",
      [](const db::Row& row) { return row.text(0); }, name);
}

// The inner join makes an invoice without a matching patient row count as not found. The column
// order must stay the one shared::map_rechnung_row reads.
Result<records::Rechnung> read_rechnung(db::Connection& conn, std::int64_t rechnung_id) {
  return required_row<records::Rechnung>(
      conn, "Rechnung nicht gefunden: ",
      // The stored status: a document shows "versendet" even when letters went out.
      "SELECT r.id, r.patient_id, p.name, r.rechnungsnummer, r.rechnungsdatum, r.status, r.zahlungsdatum, "
      "r.notizen, r.diagnose_text, r.storniert_rechnung_id FROM rechnungen r INNER JOIN patients p ON "
      "r.patient_id = p.id WHERE r.id = ?",
      shared::map_rechnung_row, rechnung_id);
}

Result<records::Patient> read_patient(db::Connection& conn, std::int64_t patient_id) {
  return required_row<records::Patient>(conn, "Patient nicht gefunden: ", kPatientStatement, shared::map_patient_row,
                                        patient_id);
}

// The invoice (stored status) into `data.rechnung`, and what it prints: its snapshot
// once issued, live for a draft.
template <class Data>
Result<rechnungen::Snapshot> read_rechnung_snapshot(db::Connection& conn, std::int64_t rechnung_id, Data& data) {
  // The invoice is stored in data first, because read_snapshot takes it as input. If the snapshot
  // then fails, data is left half filled, so the caller has to drop it.
  auto rechnung = read_rechnung(conn, rechnung_id);
  if (!rechnung) return std::unexpected(rechnung.error());
  data.rechnung = std::move(*rechnung);
  return rechnungen::read_snapshot(conn, data.rechnung);
}

// The logo, or none when it is missing or unreadable.
std::optional<LogoFile> read_logo_or_none(db::Connection& conn) {
  // The error ends here: a caller cannot tell a failed read from a missing logo, and the document
  // loads without one in both cases.
  auto logo = read_logo_with_extension(conn);
  if (!logo) return std::nullopt;
  return std::move(*logo);
}

}  // namespace

// Patient, practice, positions and notes are taken together from the snapshot, so they belong to
// the same state of the invoice. The logo and the reference to a cancelled invoice are read
// separately at load time.
Result<RechnungRenderData> load_rechnung_render_data(db::DatabaseState& state, std::int64_t rechnung_id) {
  return state.with_connection([&](db::PooledConnection& c) -> Result<RechnungRenderData> {
    auto& conn = c.conn();
    RechnungRenderData data;
    auto snapshot = read_rechnung_snapshot(conn, rechnung_id, data);
    if (!snapshot) return std::unexpected(snapshot.error());
    // The template and notes it was issued with; notes written later stay on the screen.
    if (snapshot->vorlage) {
      data.template_content = std::move(*snapshot->vorlage);
    } else {
      // Without a template in the snapshot the stored "Rechnung" template is used, and here its
      // absence fails the load.
      auto content = read_template(conn, "Rechnung");
      if (!content) return std::unexpected(content.error());
      data.template_content = std::move(*content);
    }
    // Replaces the notes that read_rechnung took from the row, so it has to come after that read.
    data.rechnung.notizen = std::move(snapshot->notizen);
    data.patient = std::move(snapshot->patient);
    data.praxis = std::move(snapshot->praxis);
    data.positionen = std::move(snapshot->positionen);

    // Not taken from the snapshot: a logo replaced since the invoice was issued shows when it is
    // printed again.
    data.logo = read_logo_or_none(conn);

    // A cancellation invoice names the invoice it cancels.
    if (data.rechnung.storniert_rechnung_id) {
      // A failed query fails the load, while a cancelled invoice that is not found just leaves
      // storno_zu empty.
      auto bezug = db::maybe_one<typeset::StornoBezug>(
          conn, "SELECT rechnungsnummer, rechnungsdatum FROM rechnungen WHERE id = ?",
          [](const db::Row& row) -> Result<typeset::StornoBezug> {
            typeset::StornoBezug b;
            if (auto r =
                    db::fields({db::into(row.text(0), b.rechnungsnummer), db::into(row.text(1), b.rechnungsdatum)});
                !r)
              return std::unexpected(r.error());
            return b;
          },
          *data.rechnung.storniert_rechnung_id);
      if (!bezug) return std::unexpected(bezug.error());
      data.storno_zu = std::move(*bezug);
    }
    return data;
  });
}

// The reads build on each other: the letter gives the invoice id, the invoice gives the patient
// id, and the snapshot lookup needs both besides the letter's own id and level.
Result<MahnungRenderData> load_mahnung_render_data(db::DatabaseState& state, std::int64_t mahnung_id) {
  using shared::kMahnungSelect;
  return state.with_connection([&](db::PooledConnection& c) -> Result<MahnungRenderData> {
    auto& conn = c.conn();
    MahnungRenderData data;
    auto mahnung = required_row<records::Mahnung>(
        conn, "Mahnung nicht gefunden: ", std::string(kMahnungSelect) + " WHERE m.id = ?", shared::map_mahnung_row,
        mahnung_id);
    if (!mahnung) return std::unexpected(mahnung.error());
    data.mahnung = std::move(*mahnung);

    auto rechnung = read_rechnung(conn, data.mahnung.rechnung_id);
    if (!rechnung) return std::unexpected(rechnung.error());
    data.rechnung = std::move(*rechnung);

    // The letter as it was written: the template, patient and practice of its day
    // with the invoice's lines, its snapshot.
    auto snapshot = rechnungen::read_mahnung_snapshot(
        conn, {data.mahnung.id, data.mahnung.mahnstufe, data.rechnung.id, data.rechnung.patient_id});
    if (!snapshot) return std::unexpected(snapshot.error());
    if (snapshot->vorlage) {
      data.template_content = std::move(*snapshot->vorlage);
    } else {
      // The template name is built from the level, so a level 2 letter looks for "Mahnung2". A
      // level without such a template fails the load.
      auto content = read_template(conn, fmt::format("Mahnung{}", data.mahnung.mahnstufe));
      if (!content) return std::unexpected(content.error());
      data.template_content = std::move(*content);
    }
    data.patient = std::move(snapshot->patient);
    data.praxis = std::move(snapshot->praxis);
    auto& positionen = snapshot->positionen;
    // The letter lists positions by id, whatever order the snapshot has them in: ids 7, 3, 5
    // become 3, 5, 7.
    std::sort(positionen.begin(), positionen.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    // The cast narrows each line to its records::RechnungsPosition part, which is moved out.
    // Anything the snapshot's line type adds to it does not reach the letter, and the snapshot's
    // lines must not be used afterwards.
    for (auto& p : positionen) data.positionen.push_back(std::move(static_cast<records::RechnungsPosition&>(p)));

    // The comparison is strict, so the letter does not list itself: for level 3 the query finds
    // the letters below 3, for the lowest level an empty list, which is not an error.
    auto fruehere = db::query_all<records::Mahnung>(
        conn, std::string(kMahnungSelect) + " WHERE m.rechnung_id = ? AND m.mahnstufe < ? ORDER BY m.mahnstufe",
        shared::map_mahnung_row, data.mahnung.rechnung_id, static_cast<std::int64_t>(data.mahnung.mahnstufe));
    if (!fruehere) return std::unexpected(fruehere.error());
    data.fruehere = std::move(*fruehere);

    data.logo = read_logo_or_none(conn);
    return data;
  });
}

// The template and the letter are required. The reads of practice data, logo and patient cannot
// stop the load.
Result<DokumentRenderData> load_dokument_render_data(db::DatabaseState& state, std::int64_t dokument_id) {
  return state.with_connection([&](db::PooledConnection& c) -> Result<DokumentRenderData> {
    auto& conn = c.conn();
    DokumentRenderData data;
    auto content = read_template(conn, "Dokument");
    if (!content) return std::unexpected(content.error());
    data.template_content = std::move(*content);

    // The added clause starts without a space, unlike the one for dunning letters, so the select
    // text has to bring its own separator at the end.
    auto dokument = required_row<records::Dokument>(
        conn, "Dokument nicht gefunden: ", std::string(shared::kDokumentSelect) + "WHERE d.id = ?",
        shared::map_dokument, dokument_id);
    if (!dokument) return std::unexpected(dokument.error());
    data.dokument = std::move(*dokument);

    data.praxis = read_praxis_or_none(conn);
    data.logo = read_logo_or_none(conn);
    if (auto patient = read_patient(conn, data.dokument.patient_id)) data.patient = std::move(*patient);
    return data;
  });
}

// The audit write comes last, and each failed read returns before it, so a load that breaks off
// while reading records no access. It goes through the pool rather than through conn.
Result<PatientenakteData> load_patientenakte_data(db::DatabaseState& state, std::int64_t patient_id) {
  return state.with_connection([&](db::PooledConnection& c) -> Result<PatientenakteData> {
    auto& conn = c.conn();
    PatientenakteData data;
    auto content = required_row<std::string>(
        conn, "Template 'Patientenakte' nicht gefunden: ", "SELECT content FROM templates WHERE name = 'Patientenakte'",
        [](const db::Row& row) { return row.text(0); });
    if (!content) return std::unexpected(content.error());
    data.template_content = std::move(*content);

    auto patient = required_row<records::Patient>(conn, "Patient nicht gefunden: ", kPatientStatement,
                                                  shared::map_patient_row, patient_id);
    if (!patient) return std::unexpected(patient.error());
    data.patient = std::move(*patient);

    data.praxis = read_praxis_or_none(conn);

    // Therapies that start on the same day have no fixed order among themselves, since the start
    // date is the sole sort key.
    auto therapien = db::query_all<PatientenakteTherapie>(
        conn,
        "SELECT id, start_datum, end_datum, status, geplante_sitzungen, diagnose_icd10, notizen FROM therapien "
        "WHERE patient_id = ? ORDER BY start_datum DESC",
        map_therapie, patient_id);
    if (!therapien) return std::unexpected(therapien.error());
    for (auto& therapie : *therapien) {
      // One query runs per therapy, with its sessions in ascending order although the therapies
      // are descending. The inner join drops a session that has no appointment. The sessions must
      // be attached before the therapy is moved into data.
      auto sitzungen = db::query_all<PatientenakteSitzung>(
          conn,
          "SELECT t.datum, t.uhrzeit, s.goa_code, s.dokumentation FROM sitzungen s INNER JOIN termine t ON "
          "s.termin_id = t.id WHERE s.therapie_id = ? ORDER BY t.datum, t.uhrzeit",
          map_akte_sitzung, therapie.id);
      if (!sitzungen) return std::unexpected(sitzungen.error());
      therapie.sitzungen = std::move(*sitzungen);
      data.therapien.push_back(std::move(therapie));
    }

    // The table is joined to itself to get the number of the cancelled invoice. It has to be a
    // left join, or invoices that cancel nothing would vanish from the record.
    auto rechnungen = db::query_all<AkteRechnungRow>(
        conn,
        "SELECT r.rechnungsnummer, r.rechnungsdatum, r.status, r.id, o.rechnungsnummer FROM rechnungen r\n"
        "LEFT JOIN rechnungen o ON o.id = r.storniert_rechnung_id\n"
        "WHERE r.patient_id = ? ORDER BY r.rechnungsdatum DESC",
        map_akte_rechnung, patient_id);
    if (!rechnungen) return std::unexpected(rechnungen.error());
    for (auto& row : *rechnungen) {
      // The total is the sum of the invoice's positions in whole cents.
      auto cents = shared::total_cents(conn, row.id);
      if (!cents) return std::unexpected(cents.error());
      // Converting the finished sum, not the single positions, keeps rounding errors from adding
      // up.
      row.rechnung.gesamtbetrag = records::from_cents(*cents);
      data.rechnungen.push_back(std::move(row.rechnung));
    }

    // The read is recorded before anything is exported; without the row nothing is.
    if (auto audited = db::audit_read(c.pool(), "patients", patient_id); !audited)
      return std::unexpected(audited.error());
    return data;
  });
}

}  // namespace velmoran::commands::pdf
