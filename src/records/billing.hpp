/*
 * Plain data records that carry billing data between JSON and typed C++ values. A record names
 * itself in kName and lists its JSON keys with their members in fields(), and the generic readers
 * and writers work from that list alone. Its order fixes the array form, the written member order
 * and which absent required field is reported first. Whether a key may be left out follows from
 * the member's type: only std::optional members may. A new member therefore needs an entry in
 * fields() as well, or it is neither read nor written.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/field.hpp"

// Records of billing: invoices and their positions, dunning letters, GOÄ
// tariffs and the standard reasons for raised fee multipliers.
//
// A reply record that is a request record with the row's id in front derives
// from it.
namespace velmoran::records {

using json::field;

// --- Request records ------------------------------------------------------------

struct NewRechnung {
  // The default does not survive a read: an object without patientId is refused, and {} is
  // reported as missing patientId, not rechnungsdatum, because it is listed first.
  std::int64_t patient_id = 0;
  std::string rechnungsdatum;
  std::optional<std::string> notizen;
  std::optional<std::string> diagnose_text;

  static constexpr std::string_view kName = "NewRechnung";
  static constexpr auto fields() {
    using R = NewRechnung;
    // In the array form all four places must be filled, with null for an absent optional: [7,
    // "...", null, null]. An object may simply leave out notizen and diagnoseText.
    return std::tuple{field("patientId", &R::patient_id), field("rechnungsdatum", &R::rechnungsdatum),
                      field("notizen", &R::notizen), field("diagnoseText", &R::diagnose_text)};
  }
  bool operator==(const NewRechnung&) const = default;
};

// The changeable fields of an invoice; `zahlungsdatum` only of a paid invoice.
struct UpdateRechnung {
  // An absent key and an explicit null both read as none, so the record cannot tell "leave as it
  // is" from "clear". An empty object is accepted and gives four empty members.
  std::optional<std::string> rechnungsdatum;
  std::optional<std::string> notizen;
  std::optional<std::string> zahlungsdatum;
  std::optional<std::string> diagnose_text;

  static constexpr std::string_view kName = "UpdateRechnung";
  static constexpr auto fields() {
    using R = UpdateRechnung;
    // There is no patientId here; an object that sends one is still accepted, since unknown keys
    // are skipped.
    return std::tuple{field("rechnungsdatum", &R::rechnungsdatum), field("notizen", &R::notizen),
                      field("zahlungsdatum", &R::zahlungsdatum), field("diagnoseText", &R::diagnose_text)};
  }
  bool operator==(const UpdateRechnung&) const = default;
};

// One position of an invoice, tied to it by rechnung_id. Only rechnungId, beschreibung and betrag
// are required in the object form.
struct NewRechnungsPosition {
  std::int64_t rechnung_id = 0;
  std::optional<std::int64_t> sitzung_id;
  std::string beschreibung;
  std::optional<double> einzelbetrag;
  std::optional<double> steigerungsfaktor;
  // Taken as sent: nothing in the record works it out from einzelbetrag and steigerungsfaktor,
  // which may both be absent.
  double betrag = 0.0;
  // A reason can be given as text, by id, both ways or not at all; reading accepts each of these.
  std::optional<std::string> begruendung_text;
  std::optional<std::int64_t> begruendung_id;

  static constexpr std::string_view kName = "NewRechnungsPosition";
  static constexpr auto fields() {
    using R = NewRechnungsPosition;
    // RechnungsPosition takes over this list, so a field added or moved here changes that reply
    // too.
    return std::tuple{field("rechnungId", &R::rechnung_id),
                      field("sitzungId", &R::sitzung_id),
                      field("beschreibung", &R::beschreibung),
                      field("einzelbetrag", &R::einzelbetrag),
                      field("steigerungsfaktor", &R::steigerungsfaktor),
                      field("betrag", &R::betrag),
                      field("begruendungText", &R::begruendung_text),
                      field("begruendungId", &R::begruendung_id)};
  }
  bool operator==(const NewRechnungsPosition&) const = default;
};

// Unlike the other request records with a reply counterpart built on them, this one is not the
// base of Mahnung, which repeats its fields.
struct NewMahnung {
  std::int64_t rechnung_id = 0;
  // Read as a 32-bit whole number: 2 is accepted, 2.0 is refused as a floating-point value.
  std::int32_t mahnstufe = 0;
  std::string mahndatum;
  std::string faellig_bis;
  // Required, but a whole number will do: 5 is read as 5.0.
  double mahngebuehr = 0.0;
  std::optional<std::string> notizen;

  static constexpr std::string_view kName = "NewMahnung";
  static constexpr auto fields() {
    using R = NewMahnung;
    return std::tuple{field("rechnungId", &R::rechnung_id),  field("mahnstufe", &R::mahnstufe),
                      field("mahndatum", &R::mahndatum),     field("faelligBis", &R::faellig_bis),
                      field("mahngebuehr", &R::mahngebuehr), field("notizen", &R::notizen)};
  }
  bool operator==(const NewMahnung&) const = default;
};

// Everything but gueltig_bis is required in the object form. The two validity limits are carried
// as text, and reading checks only that they are strings, not their format or order.
struct NewGoaTarif {
  std::string code;
  std::string beschreibung;
  std::int32_t punktzahl = 0;
  std::string gueltig_ab;
  std::optional<std::string> gueltig_bis;

  static constexpr std::string_view kName = "NewGoaTarif";
  static constexpr auto fields() {
    using R = NewGoaTarif;
    // The order is shared with GoaTarif, which puts its id in front of these five.
    return std::tuple{field("code", &R::code), field("beschreibung", &R::beschreibung),
                      field("punktzahl", &R::punktzahl), field("gueltigAb", &R::gueltig_ab),
                      field("gueltigBis", &R::gueltig_bis)};
  }
  bool operator==(const NewGoaTarif&) const = default;
};

// The single field still makes a list of one, so the array form is ["..."] and a bare string is
// refused.
struct NewBegruendung {
  std::string text;

  static constexpr std::string_view kName = "NewBegruendung";
  static constexpr auto fields() { return std::tuple{field("text", &NewBegruendung::text)}; }
  bool operator==(const NewBegruendung&) const = default;
};

// --- Response records -------------------------------------------------------------

struct Rechnung {
  // Listed first, so the id opens the written object.
  std::int64_t id = 0;
  std::int64_t patient_id = 0;
  std::string patient_name;
  std::string rechnungsnummer;
  std::string rechnungsdatum;
  // Free text as far as the record goes; no set of allowed values is enforced in reading or
  // writing.
  std::string status;
  std::optional<std::string> zahlungsdatum;
  std::optional<std::string> notizen;
  std::optional<std::string> diagnose_text;
  // Written as null when empty, not left out, so the reply has the same ten keys whatever is set.
  std::optional<std::int64_t> storniert_rechnung_id;

  static constexpr std::string_view kName = "Rechnung";
  static constexpr auto fields() {
    using R = Rechnung;
    return std::tuple{field("id", &R::id),
                      field("patientId", &R::patient_id),
                      field("patientName", &R::patient_name),
                      field("rechnungsnummer", &R::rechnungsnummer),
                      field("rechnungsdatum", &R::rechnungsdatum),
                      field("status", &R::status),
                      field("zahlungsdatum", &R::zahlungsdatum),
                      field("notizen", &R::notizen),
                      field("diagnoseText", &R::diagnose_text),
                      field("storniertRechnungId", &R::storniert_rechnung_id)};
  }
  bool operator==(const Rechnung&) const = default;
};

// In C++ the base part comes before id, so brace initialisation takes the base first, as {{...},
// 5}, although id is written first in JSON.
struct RechnungsPosition : NewRechnungsPosition {
  std::int64_t id = 0;

  static constexpr std::string_view kName = "RechnungsPosition";
  static constexpr auto fields() {
    // Hides the inherited fields(). Without it the base list would be found instead and replies
    // would lose the id without a compile error.
    return json::id_then_fields_of<RechnungsPosition, NewRechnungsPosition>(&RechnungsPosition::id);
  }
  // Compares the base part as well as the id; the doubles must match exactly, without tolerance.
  bool operator==(const RechnungsPosition&) const = default;
};

// An overdue invoice with its dunning state.
struct UeberfaelligeRechnung {
  // Written as a nested object under "rechnung", not merged into the outer one, so its id is found
  // at rechnung.id. Being held by value, Rechnung must be defined above.
  Rechnung rechnung;
  std::int32_t naechste_mahnstufe = 0;
  std::int64_t tage_ueberfaellig = 0;
  // Null in the reply when no date is set.
  std::optional<std::string> letztes_mahndatum;
  double offener_betrag = 0.0;

  static constexpr std::string_view kName = "UeberfaelligeRechnung";
  static constexpr auto fields() {
    using R = UeberfaelligeRechnung;
    return std::tuple{field("rechnung", &R::rechnung), field("naechsteMahnstufe", &R::naechste_mahnstufe),
                      field("tageUeberfaellig", &R::tage_ueberfaellig),
                      field("letztesMahndatum", &R::letztes_mahndatum), field("offenerBetrag", &R::offener_betrag)};
  }
  bool operator==(const UeberfaelligeRechnung&) const = default;
};

// Stands alone instead of deriving from NewMahnung: the id, the six fields of NewMahnung in the
// same order, then three more about the invoice and patient. A change to NewMahnung has to be
// repeated here by hand.
struct Mahnung {
  std::int64_t id = 0;
  std::int64_t rechnung_id = 0;
  std::int32_t mahnstufe = 0;
  std::string mahndatum;
  std::string faellig_bis;
  double mahngebuehr = 0.0;
  std::optional<std::string> notizen;
  std::string rechnungsnummer;
  std::string patient_name;
  // A double that is not finite would be written as null, as with mahngebuehr.
  double rechnungs_betrag = 0.0;

  static constexpr std::string_view kName = "Mahnung";
  static constexpr auto fields() {
    using R = Mahnung;
    return std::tuple{field("id", &R::id),
                      field("rechnungId", &R::rechnung_id),
                      field("mahnstufe", &R::mahnstufe),
                      field("mahndatum", &R::mahndatum),
                      field("faelligBis", &R::faellig_bis),
                      field("mahngebuehr", &R::mahngebuehr),
                      field("notizen", &R::notizen),
                      field("rechnungsnummer", &R::rechnungsnummer),
                      field("patientName", &R::patient_name),
                      field("rechnungsBetrag", &R::rechnungs_betrag)};
  }
  bool operator==(const Mahnung&) const = default;
};

// Gives id, code, beschreibung, punktzahl, gueltigAb and gueltigBis, in that order. Fields added
// to NewGoaTarif appear here by themselves.
struct GoaTarif : NewGoaTarif {
  std::int64_t id = 0;

  // Hides the base's kName, so the type is described as "GoaTarif" and not by its request record.
  static constexpr std::string_view kName = "GoaTarif";
  static constexpr auto fields() { return json::id_then_fields_of<GoaTarif, NewGoaTarif>(&GoaTarif::id); }
  bool operator==(const GoaTarif&) const = default;
};

// Written as {"id":3,"text":"..."}. The base must not gain a key "id" of its own, since writing a
// record with a repeated key fails to compile.
struct Begruendung : NewBegruendung {
  std::int64_t id = 0;

  static constexpr std::string_view kName = "Begruendung";
  static constexpr auto fields() { return json::id_then_fields_of<Begruendung, NewBegruendung>(&Begruendung::id); }
  bool operator==(const Begruendung&) const = default;
};

}  // namespace velmoran::records
