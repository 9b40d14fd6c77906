/*
 * Plain structs carry the practice's rows as JSON, each naming itself in kName and listing its
 * keys with member pointers in fields(). The rows hang together by ids: a session points to an
 * appointment and a therapy, the therapy points to the patient, and consents and letters point to
 * the patient directly. A request leaves out what follows from those ids, and the matching reply
 * adds it, such as the patient's name. Nothing here checks a value, so dates, times and states are
 * text that any string fits.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/field.hpp"

// Records of the practice: patients, therapies, appointments and their
// cancellations, sessions, consents and letters. Request records (New…) are
// read from the page; the others are written back. Fields are declared in the
// order of the JSON forms.
//
// A reply record that is a request record with the row's id in front derives
// from it.
namespace velmoran::records {

using json::field;

// --- Request records ------------------------------------------------------------

struct NewPatient {
  std::string name;
  // The type takes any text; is_calendar_day in calendar.hpp tells whether it names a day.
  std::string geburtsdatum;
  std::optional<std::string> telefon;
  std::optional<std::string> email;
  std::string strasse;
  std::string plz;
  std::string ort;
  // May be left out of a request, whereas Patient holds a plain double, so a reader of the reply
  // finds a number in every case.
  std::optional<double> steigerungsfaktor;

  static constexpr std::string_view kName = "NewPatient";
  // A member left out of this tuple still compiles and still counts in operator==, but has no key
  // in the JSON form.
  static constexpr auto fields() {
    using R = NewPatient;
    return std::tuple{field("name", &R::name),       field("geburtsdatum", &R::geburtsdatum),
                      field("telefon", &R::telefon), field("email", &R::email),
                      field("strasse", &R::strasse), field("plz", &R::plz),
                      field("ort", &R::ort),         field("steigerungsfaktor", &R::steigerungsfaktor)};
  }
  bool operator==(const NewPatient&) const = default;
};

// Holds neither the patient's name nor the number of sessions used; Therapie adds both in the
// reply.
struct NewTherapie {
  std::int64_t patient_id = 0;
  std::string start_datum;
  // nullopt is a therapy without an end date, which is not the same value as an empty text.
  std::optional<std::string> end_datum;
  std::string status;
  // Left out when no number is planned; then there is no total for a share of used sessions to be
  // taken from.
  std::optional<std::int32_t> geplante_sitzungen;
  std::optional<std::string> diagnose_icd10;
  std::optional<std::string> notizen;

  static constexpr std::string_view kName = "NewTherapie";
  static constexpr auto fields() {
    using R = NewTherapie;
    return std::tuple{field("patientId", &R::patient_id),
                      field("startDatum", &R::start_datum),
                      field("endDatum", &R::end_datum),
                      field("status", &R::status),
                      field("geplanteSitzungen", &R::geplante_sitzungen),
                      field("diagnoseIcd10", &R::diagnose_icd10),
                      field("notizen", &R::notizen)};
  }
  bool operator==(const NewTherapie&) const = default;
};

// Names no patient: an appointment gets one through a session whose termin_id points to it, as
// TerminSitzung in dashboard.hpp shows.
struct NewTermin {
  std::string datum;
  std::string uhrzeit;
  // Optional only on the way in; Termin has a plain number here.
  std::optional<std::int32_t> dauer;
  std::optional<std::string> notiz;

  static constexpr std::string_view kName = "NewTermin";
  static constexpr auto fields() {
    using R = NewTermin;
    return std::tuple{field("datum", &R::datum), field("uhrzeit", &R::uhrzeit), field("dauer", &R::dauer),
                      field("notiz", &R::notiz)};
  }
  bool operator==(const NewTermin&) const = default;
};

// Base of Terminabsage, so a member or key added here appears in that reply too, and with it in a
// Termin that carries a cancellation.
struct NewTerminabsage {
  std::int64_t termin_id = 0;
  std::string abgesagt_von;
  bool kurzfristig = false;
  std::optional<std::string> grund;

  static constexpr std::string_view kName = "NewTerminabsage";
  static constexpr auto fields() {
    using R = NewTerminabsage;
    return std::tuple{field("terminId", &R::termin_id), field("abgesagtVon", &R::abgesagt_von),
                      field("kurzfristig", &R::kurzfristig), field("grund", &R::grund)};
  }
  bool operator==(const NewTerminabsage&) const = default;
};

// Patient, date and time are not sent, since the therapy has the patient's id and the appointment
// has datum and uhrzeit; Sitzung brings them together.
struct NewSitzung {
  std::int64_t termin_id = 0;
  std::int64_t therapie_id = 0;
  std::string goa_code;
  std::optional<std::string> dokumentation;

  static constexpr std::string_view kName = "NewSitzung";
  static constexpr auto fields() {
    using R = NewSitzung;
    return std::tuple{field("terminId", &R::termin_id), field("therapieId", &R::therapie_id),
                      field("goaCode", &R::goa_code), field("dokumentation", &R::dokumentation)};
  }
  bool operator==(const NewSitzung&) const = default;
};

// Has no field for a withdrawal, so a request can only state a consent as given; widerrufen_am
// belongs to Einwilligung.
struct NewEinwilligung {
  std::int64_t patient_id = 0;
  std::string typ;
  std::string erteilt_am;
  std::optional<std::string> notizen;

  static constexpr std::string_view kName = "NewEinwilligung";
  static constexpr auto fields() {
    using R = NewEinwilligung;
    return std::tuple{field("patientId", &R::patient_id), field("typ", &R::typ), field("erteiltAm", &R::erteilt_am),
                      field("notizen", &R::notizen)};
  }
  bool operator==(const NewEinwilligung&) const = default;
};

// empfaenger and inhalt may be absent, while betreff, datum and status are plain texts that can at
// most be empty.
struct NewDokument {
  std::int64_t patient_id = 0;
  std::optional<std::string> empfaenger;
  std::string betreff;
  std::optional<std::string> inhalt;
  std::string datum;
  std::string status;

  static constexpr std::string_view kName = "NewDokument";
  static constexpr auto fields() {
    using R = NewDokument;
    return std::tuple{field("patientId", &R::patient_id), field("empfaenger", &R::empfaenger),
                      field("betreff", &R::betreff),      field("inhalt", &R::inhalt),
                      field("datum", &R::datum),          field("status", &R::status)};
  }
  bool operator==(const NewDokument&) const = default;
};

// --- Response records -------------------------------------------------------------

struct Patient {
  std::int64_t id = 0;
  std::string name;
  std::string geburtsdatum;
  std::optional<std::string> telefon;
  std::optional<std::string> email;
  std::string strasse;
  std::string plz;
  std::string ort;
  double steigerungsfaktor = 0.0;

  static constexpr std::string_view kName = "Patient";
  static constexpr auto fields() {
    using R = Patient;
    return std::tuple{
        field("id", &R::id),           field("name", &R::name),   field("geburtsdatum", &R::geburtsdatum),
        field("telefon", &R::telefon), field("email", &R::email), field("strasse", &R::strasse),
        field("plz", &R::plz),         field("ort", &R::ort),     field("steigerungsfaktor", &R::steigerungsfaktor)};
  }
  // Doubles are compared exactly, so a NaN factor makes a record unequal even to itself.
  bool operator==(const Patient&) const = default;
};

// Counts only, with no ids, so it can say how much belongs to a patient but not which rows.
struct PatientDeletionSummary {
  std::int64_t therapien_count = 0;
  std::int64_t sitzungen_count = 0;
  std::int64_t rechnungen_count = 0;
  std::int64_t rechnungen_versendet_count = 0;
  std::int64_t dokumente_count = 0;

  static constexpr std::string_view kName = "PatientDeletionSummary";
  static constexpr auto fields() {
    using R = PatientDeletionSummary;
    return std::tuple{field("therapienCount", &R::therapien_count), field("sitzungenCount", &R::sitzungen_count),
                      field("rechnungenCount", &R::rechnungen_count),
                      field("rechnungenVersendetCount", &R::rechnungen_versendet_count),
                      field("dokumenteCount", &R::dokumente_count)};
  }
  bool operator==(const PatientDeletionSummary&) const = default;
};

// Not derived from NewTherapie: patientName follows patientId and verwendeteSitzungen follows
// geplanteSitzungen, while id_then_fields_of puts just the id ahead of the request's fields.
struct Therapie {
  std::int64_t id = 0;
  std::int64_t patient_id = 0;
  std::string patient_name;
  std::string start_datum;
  std::optional<std::string> end_datum;
  std::string status;
  std::optional<std::int32_t> geplante_sitzungen;
  // Set against geplante_sitzungen for the dashboard's therapies near their limit: with 25
  // planned, 80 % is reached at 20 used. Not optional, as none used is simply 0.
  std::int32_t verwendete_sitzungen = 0;
  std::optional<std::string> diagnose_icd10;
  std::optional<std::string> notizen;

  static constexpr std::string_view kName = "Therapie";
  static constexpr auto fields() {
    using R = Therapie;
    return std::tuple{field("id", &R::id),
                      field("patientId", &R::patient_id),
                      field("patientName", &R::patient_name),
                      field("startDatum", &R::start_datum),
                      field("endDatum", &R::end_datum),
                      field("status", &R::status),
                      field("geplanteSitzungen", &R::geplante_sitzungen),
                      field("verwendeteSitzungen", &R::verwendete_sitzungen),
                      field("diagnoseIcd10", &R::diagnose_icd10),
                      field("notizen", &R::notizen)};
  }
  bool operator==(const Therapie&) const = default;
};

// The counterpart of PatientDeletionSummary for one therapy; here appointments are counted as
// well.
struct TherapieDeletionSummary {
  std::int64_t sitzungen_count = 0;
  std::int64_t termine_count = 0;

  static constexpr std::string_view kName = "TherapieDeletionSummary";
  static constexpr auto fields() {
    using R = TherapieDeletionSummary;
    return std::tuple{field("sitzungenCount", &R::sitzungen_count), field("termineCount", &R::termine_count)};
  }
  bool operator==(const TherapieDeletionSummary&) const = default;
};

// In brace initialisation the request part comes first and the id last, as in
// Terminabsage{{termin_id, von, false, std::nullopt}, id}.
struct Terminabsage : NewTerminabsage {
  std::int64_t id = 0;

  // Hides the name inherited from NewTerminabsage; without it the reply would go by the request's
  // name.
  static constexpr std::string_view kName = "Terminabsage";
  // The id leads in the JSON form although it is declared after the inherited members.
  static constexpr auto fields() { return json::id_then_fields_of<Terminabsage, NewTerminabsage>(&Terminabsage::id); }
  bool operator==(const Terminabsage&) const = default;
};

// Has to stand below Terminabsage, because std::optional needs the complete type of what it holds.
struct Termin {
  std::int64_t id = 0;
  std::string datum;
  std::string uhrzeit;
  std::int32_t dauer = 0;
  std::optional<std::string> notiz;
  // Empty for an appointment that stands. There is room for one cancellation, not for a history of
  // them.
  std::optional<Terminabsage> absage;

  static constexpr std::string_view kName = "Termin";
  static constexpr auto fields() {
    using R = Termin;
    return std::tuple{field("id", &R::id),       field("datum", &R::datum), field("uhrzeit", &R::uhrzeit),
                      field("dauer", &R::dauer), field("notiz", &R::notiz), field("absage", &R::absage)};
  }
  bool operator==(const Termin&) const = default;
};

// Repeats the patient, date and time that the ids lead to, so a list can be drawn from these
// records without looking up the appointment or the therapy.
struct Sitzung {
  std::int64_t id = 0;
  std::int64_t termin_id = 0;
  std::int64_t therapie_id = 0;
  std::int64_t patient_id = 0;
  std::string patient_name;
  std::string datum;
  std::string uhrzeit;
  std::string goa_code;
  // In a SitzungenSeite this is cut to its beginning, so a Sitzung from there must not be saved
  // back as the full text.
  std::optional<std::string> dokumentation;
  // Says only that the session is billed; SitzungRechnungInfo names the invoice.
  bool ist_abgerechnet = false;

  static constexpr std::string_view kName = "Sitzung";
  static constexpr auto fields() {
    using R = Sitzung;
    return std::tuple{field("id", &R::id),
                      field("terminId", &R::termin_id),
                      field("therapieId", &R::therapie_id),
                      field("patientId", &R::patient_id),
                      field("patientName", &R::patient_name),
                      field("datum", &R::datum),
                      field("uhrzeit", &R::uhrzeit),
                      field("goaCode", &R::goa_code),
                      field("dokumentation", &R::dokumentation),
                      field("istAbgerechnet", &R::ist_abgerechnet)};
  }
  bool operator==(const Sitzung&) const = default;
};

// One page of the session list as its screen shows it: the sessions that pass
// its filters, newest first, and how many pass them in all. Each session's
// `dokumentation` is only its beginning (leading white space dropped, at most
// kSitzungAnfangZeichen characters), enough for the lines a card shows.
inline constexpr int kSitzungAnfangZeichen = 600;

// gesamt can exceed the size of sitzungen: with 120 sessions passing the filters and 50 on the
// page, gesamt is 120.
struct SitzungenSeite {
  std::int64_t gesamt = 0;
  std::vector<Sitzung> sitzungen;

  static constexpr std::string_view kName = "SitzungenSeite";
  static constexpr auto fields() {
    using R = SitzungenSeite;
    return std::tuple{field("gesamt", &R::gesamt), field("sitzungen", &R::sitzungen)};
  }
  bool operator==(const SitzungenSeite&) const = default;
};

// Has no session id, so the caller has to keep track of which session was asked about.
struct SitzungRechnungInfo {
  std::int64_t rechnung_id = 0;
  // Text rather than a year and a number, because a draft's "ENTWURF-…" has neither and
  // parse_invoice_number turns it down.
  std::string rechnungsnummer;
  std::string status;
  std::int64_t position_id = 0;

  static constexpr std::string_view kName = "SitzungRechnungInfo";
  static constexpr auto fields() {
    using R = SitzungRechnungInfo;
    return std::tuple{field("rechnungId", &R::rechnung_id), field("rechnungsnummer", &R::rechnungsnummer),
                      field("status", &R::status), field("positionId", &R::position_id)};
  }
  bool operator==(const SitzungRechnungInfo&) const = default;
};

// Spelled out rather than derived from NewEinwilligung, as widerrufenAm stands between erteiltAm
// and notizen.
struct Einwilligung {
  std::int64_t id = 0;
  std::int64_t patient_id = 0;
  std::string typ;
  std::string erteilt_am;
  // nullopt for a consent that has not been withdrawn.
  std::optional<std::string> widerrufen_am;
  std::optional<std::string> notizen;

  static constexpr std::string_view kName = "Einwilligung";
  static constexpr auto fields() {
    using R = Einwilligung;
    return std::tuple{field("id", &R::id),
                      field("patientId", &R::patient_id),
                      field("typ", &R::typ),
                      field("erteiltAm", &R::erteilt_am),
                      field("widerrufenAm", &R::widerrufen_am),
                      field("notizen", &R::notizen)};
  }
  bool operator==(const Einwilligung&) const = default;
};

// One patient's consents, one member per consent type.
struct EinwilligungsStatus {
  // nullopt when there is no such consent to show. A filled member can still be a withdrawn one,
  // so a reader has to look at its widerrufen_am as well.
  std::optional<Einwilligung> dsgvo_basis;
  std::optional<Einwilligung> schweigepflicht;
  std::optional<Einwilligung> kontakt_email;
  std::optional<Einwilligung> kontakt_telefon;
  std::optional<Einwilligung> videotelefonie;

  static constexpr std::string_view kName = "EinwilligungsStatus";
  static constexpr auto fields() {
    using R = EinwilligungsStatus;
    // The consent types are fixed here by name: a further one needs its own member and its own
    // key, or it has no place in the reply.
    return std::tuple{field("dsgvoBasis", &R::dsgvo_basis), field("schweigepflicht", &R::schweigepflicht),
                      field("kontaktEmail", &R::kontakt_email), field("kontaktTelefon", &R::kontakt_telefon),
                      field("videotelefonie", &R::videotelefonie)};
  }
  bool operator==(const EinwilligungsStatus&) const = default;
};

// Carries patient_name between the patient's id and the rest, so it is more than NewDokument with
// an id in front.
struct Dokument {
  std::int64_t id = 0;
  std::int64_t patient_id = 0;
  std::string patient_name;
  std::optional<std::string> empfaenger;
  std::string betreff;
  // A letter without a body and one whose body is "" are unequal under operator==.
  std::optional<std::string> inhalt;
  std::string datum;
  std::string status;

  static constexpr std::string_view kName = "Dokument";
  static constexpr auto fields() {
    using R = Dokument;
    return std::tuple{field("id", &R::id),
                      field("patientId", &R::patient_id),
                      field("patientName", &R::patient_name),
                      field("empfaenger", &R::empfaenger),
                      field("betreff", &R::betreff),
                      field("inhalt", &R::inhalt),
                      field("datum", &R::datum),
                      field("status", &R::status)};
  }
  bool operator==(const Dokument&) const = default;
};

}  // namespace velmoran::records
