#include "commands/patienten/patienten.hpp"

#include <fmt/format.h>

#include "commands/shared/patient.hpp"
#include "db/audit.hpp"
#include "db/patient_search.hpp"
#include "db/query.hpp"
#include "db/written.hpp"
#include "host/clock.hpp"
#include "host/logging.hpp"
#include "records/money.hpp"
#include "text/fold.hpp"

namespace velmoran::commands::patienten {

using shared::kPatientSelect;
using shared::map_patient_row;

namespace {

// The log target keeps the name log readers already filter by.
constexpr std::string_view kTarget = "velmoran_lib::commands::patients";
constexpr std::string_view kTable = "patients";

constexpr double kDefaultFactor = 2.3;

// Lists of patients: by the folded name (ä as a, ß as ss, other letters by their
// base letter), equal folds by the name's bytes, along idx_patients_folded_name.
constexpr std::string_view kByName = " ORDER BY folded_name, name";

// The trigram indexes' entries by their trigram: a key of one or two letters is found
// among the trigrams it begins, in as many entries as it has hits, where a pattern
// without a whole trigram would read every patient's texts. Each connection opens
// them once.
constexpr std::string_view kTermsTables =
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.patients_search_name_terms "
    "USING fts5vocab(main, patients_search_name, 'instance');"
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.patients_search_ort_terms "
    "USING fts5vocab(main, patients_search_ort, 'instance');"
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.patients_search_telefon_terms "
    "USING fts5vocab(main, patients_search_telefon, 'instance');";

// One or two letters, no wildcard: shorter than a trigram.
bool short_key(std::string_view key) {
  if (key.empty() || key.find_first_of("%_") != std::string_view::npos) return false;
  int letters = 0;
  for (const char ch : key) letters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return letters <= 2;
}

// The first text after every one that begins with `key` (its bytes compare unsigned).
std::string after_prefix(std::string key) {
  while (!key.empty() && static_cast<unsigned char>(key.back()) == 0xFF) key.pop_back();
  if (!key.empty()) key.back() = static_cast<char>(static_cast<unsigned char>(key.back()) + 1);
  return key;
}

// The stored values that an update compares: the seven audited fields, then the factor.
struct Stored {
  std::optional<std::string> fields[7];
  double factor = 0;
};

Result<Stored> map_stored(const db::Row& row) {
  Stored s;
  for (int col = 0; col < 7; ++col) {  // all but telefon and email are NOT NULL columns
    auto v = row.opt_text(col);
    if (!v) return std::unexpected(v.error());
    s.fields[col] = std::move(*v);
  }
  auto factor = row.real(7);
  if (!factor) return std::unexpected(factor.error());
  s.factor = *factor;
  return s;
}

double praxis_factor(db::Connection& conn) {
  auto st = conn.prepare("SELECT COALESCE(default_steigerungsfaktor, 2.3) FROM praxis_stammdaten WHERE id = 1");
  if (!st) return kDefaultFactor;
  auto has = st->step();
  if (!has || !*has) return kDefaultFactor;
  auto v = db::Row(*st).real(0);
  return v ? *v : kDefaultFactor;
}

// A factor is typed, stored and priced with two decimals at most.
Status check_factor(const std::optional<double>& factor) {
  if (factor && !records::two_decimals(*factor)) return std::unexpected(AppError::validation(records::kFaktorDecimals));
  return {};
}

}  // namespace

Result<json::Written<std::vector<records::Patient>>> get_patients(db::DatabaseState& db) {
  // The whole list, written as it is read: its columns are the record's fields in order.
  return db.with_connection([&](db::PooledConnection& c) -> Result<json::Written<std::vector<records::Patient>>> {
    auto all = db::query_written<records::Patient>(c.conn(), std::string(kPatientSelect) + std::string(kByName));
    if (all) log::debugf(kTarget, "Retrieved {} patients", all->items);
    return all;
  });
}

Result<records::Patient> get_patient(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::Patient> {
    auto p =
        db::maybe_one<records::Patient>(c.conn(), std::string(kPatientSelect) + " WHERE id = ?", map_patient_row, id);
    if (!p) return std::unexpected(p.error());
    if (!*p) return std::unexpected(AppError::not_found("Patient", id));
    return std::move(**p);
  });
}

Result<json::Written<std::vector<records::Patient>>> search_patients(db::DatabaseState& db, const std::string& query) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<json::Written<std::vector<records::Patient>>> {
    // Folded as the patients' folded texts, which patients_search_name, _ort and
    // _telefon index by trigrams (migrations/0022-patienten-suchtext); not escaped: "%" and "_" stay wildcards. The
    // place is searched too, as the patient list's search field promises; the phone
    // number without its spaces, dashes and slashes on either side, and only by a query
    // that has more than those.
    const std::string key = text::search_fold(query);
    if (key.empty())
      return db::query_written<records::Patient>(c.conn(), std::string(kPatientSelect) + std::string(kByName));
    const std::string phone = text::phone_fold(query);
    if (short_key(key) || short_key(phone)) {
      if (auto r = c.conn().exec(kTermsTables); !r) return std::unexpected(from_sql_error(r.error()));
    }
    // Each key as a pattern, or, where it is shorter than a trigram, as the first
    // trigram it begins and the first after them.
    std::vector<std::string> args;
    auto param = [&](std::string value) {
      args.push_back(std::move(value));
      return "?" + std::to_string(args.size());
    };
    auto found_in = [&](std::string_view text, const std::string& k) {
      std::string in(text);
      if (!short_key(k))
        return "SELECT rowid AS id FROM patients_search_" + in + " WHERE folded_" + in + " LIKE " +
               param("%" + k + "%");
      return "SELECT doc AS id FROM temp.patients_search_" + in + "_terms WHERE term >= " + param(k) + " AND term < " +
             param(after_prefix(k));
    };
    std::string hits = found_in("name", key) + "\nUNION " + found_in("ort", key);
    if (!phone.empty()) hits += "\nUNION " + found_in("telefon", phone);
    auto st = db::prepare(c.conn(), "WITH hits AS (" + hits + ")\n" + std::string(kPatientSelect) +
                                        " WHERE id IN hits" + std::string(kByName));
    if (!st) return std::unexpected(st.error());
    for (std::size_t i = 0; i < args.size(); ++i) st->bind(static_cast<int>(i) + 1, args[i]);
    return db::written_rows<records::Patient>(*st);
  });
}

// The patient and the first therapy go in one transaction, so a failing therapy
// insert leaves no patient behind and a retry cannot duplicate it. The audit rows
// use connections of their own, which may only write once the transaction is done.
Result<std::int64_t> create_patient(db::DatabaseState& db, const records::NewPatient& patient) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<std::int64_t> {
    auto& conn = c.conn();
    if (auto r = check_factor(patient.steigerungsfaktor); !r) return std::unexpected(r.error());
    const double factor = patient.steigerungsfaktor ? *patient.steigerungsfaktor : praxis_factor(conn);

    auto tx = db::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    const auto folds = db::fold_patient(patient.name, patient.ort, patient.telefon);
    if (auto r = db::execute(conn,
                             "INSERT INTO patients (name, geburtsdatum, telefon, email, strasse, plz, ort, "
                             "steigerungsfaktor, folded_name, folded_ort, folded_telefon) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             patient.name, patient.geburtsdatum, patient.telefon, patient.email, patient.strasse,
                             patient.plz, patient.ort, factor, folds.name, folds.ort, folds.telefon);
        !r)
      return std::unexpected(r.error());
    const std::int64_t patient_id = conn.last_insert_rowid();
    if (auto r = db::execute(conn, "INSERT INTO therapien (patient_id, start_datum, status) VALUES (?, ?, 'laufend')",
                             patient_id, host::local_today());
        !r)
      return std::unexpected(r.error());
    const std::int64_t therapie_id = conn.last_insert_rowid();
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());

    db::drop_audit_failure(db::audit_create(c.pool(), kTable, patient_id));
    db::drop_audit_failure(db::audit_create(c.pool(), "therapien", therapie_id));
    log::infof(kTarget, "Patient created: id={}, with default therapie_id={}", patient_id, therapie_id);
    return patient_id;
  });
}

Status update_patient(db::DatabaseState& db, std::int64_t id, const records::NewPatient& patient) {
  return db.with_connection([&](db::PooledConnection& c) -> Status {
    auto& conn = c.conn();
    if (auto r = check_factor(patient.steigerungsfaktor); !r) return r;
    auto stored = db::maybe_one<Stored>(
        conn,
        "SELECT name, geburtsdatum, telefon, email, strasse, plz, ort, steigerungsfaktor FROM patients WHERE id = ?",
        map_stored, id);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::unexpected(AppError::not_found("Patient", id));
    const double factor = patient.steigerungsfaktor.value_or((*stored)->factor);

    // The folded texts change with the searched ones; an unchanged fold leaves the
    // search index alone.
    const auto folds = db::fold_patient(patient.name, patient.ort, patient.telefon);
    const auto& was = (*stored)->fields;
    const bool text_changed = was[0] != patient.name || was[2] != patient.telefon || was[6] != patient.ort;
    std::optional<db::Transaction> tx;
    if (text_changed) {
      auto begun = db::begin(conn);
      if (!begun) return std::unexpected(begun.error());
      tx.emplace(std::move(*begun));
    }
    // Kept on the connection: the search index's triggers make the statement dear to compile.
    if (auto r =
            db::execute_kept(conn,
                             "UPDATE patients SET name = ?, geburtsdatum = ?, telefon = ?, email = ?, strasse = ?, "
                             "plz = ?, ort = ?, steigerungsfaktor = ?, folded_name = ?, folded_ort = ?, "
                             "folded_telefon = ? WHERE id = ?",
                             patient.name, patient.geburtsdatum, patient.telefon, patient.email, patient.strasse,
                             patient.plz, patient.ort, factor, folds.name, folds.ort, folds.telefon, id);
        !r)
      return r;
    // A text changed with its fold the same (a letter's case, a separator in the phone
    // number): the trigger that notes texts written without their fold has noted it.
    if (tx) {
      if (auto r = db::execute(conn, "DELETE FROM patients_search_pending WHERE id = ?", id); !r) return r;
      if (auto r = db::commit(*tx); !r) return r;
    }

    const std::optional<std::string> sent[7] = {patient.name,    patient.geburtsdatum, patient.telefon, patient.email,
                                                patient.strasse, patient.plz,          patient.ort};
    constexpr std::string_view kFields[7] = {"name", "geburtsdatum", "telefon", "email", "strasse", "plz", "ort"};
    for (int i = 0; i < 7; ++i)
      db::drop_audit_failure(
          db::audit_field_update(c.pool(), kTable, id, kFields[i], db::view((*stored)->fields[i]), db::view(sent[i])));
    log::infof(kTarget, "Patient updated: id={}", id);
    return {};
  });
}

// Only appointments whose every session belongs to the patient go: an appointment
// of a group treatment keeps the other patients' sessions (this patient's session
// on it goes with the therapy).
//
// Issued invoices are kept for the retention period: a patient who has any is
// not deleted. Drafts go with the patient, each with its audit rows.
Status delete_patient(db::DatabaseState& db, std::int64_t id) {
  auto issued = db.with_connection([&](db::PooledConnection& c) {
    return db::count(c.conn(), "SELECT COUNT(*) FROM rechnungen WHERE patient_id = ? AND status != 'entwurf'", id);
  });
  if (!issued) return std::unexpected(issued.error());
  if (*issued > 0)
    return std::unexpected(AppError::business_rule(
        *issued == 1 ? std::string("Der Patient kann nicht gelöscht werden: 1 ausgestellte Rechnung muss "
                                   "aufbewahrt werden.")
                     : fmt::format("Der Patient kann nicht gelöscht werden: {} ausgestellte Rechnungen müssen "
                                   "aufbewahrt werden.",
                                   *issued)));
  return db::audited_delete(db, kTable, id, [&](db::Connection& conn) -> Status {
    // The drafts' positions, letters and the drafts themselves go by the cascade.
    auto drafts = db::query_all<std::pair<std::string, std::int64_t>>(
        conn,
        "SELECT 'rechnungs_positionen', rp.id FROM rechnungs_positionen rp\n"
        "INNER JOIN rechnungen r ON rp.rechnung_id = r.id WHERE r.patient_id = ?1\n"
        "UNION ALL SELECT 'rechnungen', id FROM rechnungen WHERE patient_id = ?1",
        [](const db::Row& row) -> Result<std::pair<std::string, std::int64_t>> {
          std::pair<std::string, std::int64_t> p;
          if (auto r = db::fields({db::into(row.text(0), p.first), db::into(row.int64(1), p.second)}); !r)
            return std::unexpected(r.error());
          return p;
        },
        id);
    if (!drafts) return std::unexpected(drafts.error());
    for (const auto& [table, row_id] : *drafts)
      if (auto r = db::log_audit_tx(conn, "DELETE", table, row_id, std::nullopt, std::nullopt, std::nullopt); !r)
        return r;
    if (auto r = db::execute(conn,
                             "DELETE FROM termine WHERE id IN (\n"
                             "SELECT s.termin_id FROM sitzungen s\n"
                             "INNER JOIN therapien t ON s.therapie_id = t.id\n"
                             "WHERE t.patient_id = ?\n"
                             ") AND NOT EXISTS (\n"
                             "SELECT 1 FROM sitzungen o\n"
                             "INNER JOIN therapien ot ON o.therapie_id = ot.id\n"
                             "WHERE o.termin_id = termine.id AND ot.patient_id != ?\n"
                             ")",
                             id, id);
        !r)
      return r;
    if (auto r = db::execute(conn, "DELETE FROM patients WHERE id = ?", id); !r) return r;
    log::infof(kTarget, "Patient deleted: id={}", id);
    return {};
  });
}

Result<records::PatientDeletionSummary> get_patient_deletion_summary(db::DatabaseState& db, std::int64_t id) {
  return db.with_connection([&](db::PooledConnection& c) -> Result<records::PatientDeletionSummary> {
    records::PatientDeletionSummary s;
    const std::pair<const char*, std::int64_t*> counts[] = {
        {"SELECT COUNT(*) FROM therapien WHERE patient_id = ?", &s.therapien_count},
        {"SELECT COUNT(*) FROM sitzungen s\nINNER JOIN therapien t ON s.therapie_id = t.id\nWHERE t.patient_id = ?",
         &s.sitzungen_count},
        {"SELECT COUNT(*) FROM rechnungen WHERE patient_id = ?", &s.rechnungen_count},
        {"SELECT COUNT(*) FROM rechnungen WHERE patient_id = ? AND status != 'entwurf'", &s.rechnungen_versendet_count},
        {"SELECT COUNT(*) FROM dokumente WHERE patient_id = ?", &s.dokumente_count},
    };
    for (const auto& [sql, out] : counts) {
      auto n = db::count(c.conn(), sql, id);
      if (!n) return std::unexpected(n.error());
      *out = *n;
    }
    return s;
  });
}

}  // namespace velmoran::commands::patienten
