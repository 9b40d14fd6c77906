/*
 * Fills the template of the exported patient record and makes the file name for the export. Small
 * builders turn practice, patient, therapies and invoices into markup blocks, and
 * fill_patientenakte_template puts these in place of the placeholders. Stored text is escaped
 * where it enters a block, while line breaks, headings and tables are added around it unescaped.
 * The file name takes a separate path: characters are filtered first, then the name is trimmed and
 * joined with date and extension.
 */
#include "typeset/patientenakte.hpp"

#include <locale.h>
#include <wctype.h>

#include <fmt/format.h>

#include "typeset/fill.hpp"
#include "typeset/running_table.hpp"
#include "text/utf8.hpp"

namespace velmoran::typeset {

namespace {

// Unicode classification independent of the process locale.
bool letter_or_digit(std::uint32_t cp) {
  // Created on the first call and kept for the life of the process. If the system has no such
  // locale the handle is null, and only ASCII letters and digits are accepted, so an "ü" in a file
  // name would become "_".
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (cp < 0x80 || utf8 == static_cast<locale_t>(nullptr))
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  return iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

// Typst's forced line break. It must be joined to text that is already escaped, since
// escape_markup would double its backslash.
const std::string kBreak = "\\\n";

// The order has to match the cells that therapie_block puts into each row.
constexpr TableColumn kSitzungColumns[] = {
    {"auto", "3cm", "left", "*Datum*"},
    {"auto", "2cm", "left", "*Uhrzeit*"},
    {"auto", "2cm", "left", "*GOÄ*"},
    {"1fr", "0pt", "left", "*Dokumentation*"},
};

// The order has to match the cells that rechnungen_section puts into each row.
constexpr TableColumn kRechnungColumns[] = {
    {"auto", "4cm", "left", "*Nummer*"},
    {"auto", "3cm", "left", "*Datum*"},
    {"auto", "4cm", "left", "*Status*"},
    {"auto", "4cm", "right", "*Betrag*"},
};

// Unlike praxis_header, this sets the address on one line and ends without a line break.
std::string praxis_block(const std::optional<records::PraxisStammdaten>& praxis) {
  if (!praxis) return {};
  return "*" + escape_markup(praxis->praxisname) + "*" + kBreak + escape_markup(praxis->inhaber) + kBreak +
         escape_markup(praxis->strasse) + ", " + escape_markup(praxis->plz) + " " + escape_markup(praxis->ort);
}

std::string patient_block(const records::Patient& p) {
  std::string out = "*Name:* " + escape_markup(p.name) + kBreak;
  out += "*Geburtsdatum:* " + escape_markup(p.geburtsdatum) + kBreak;
  out += "*Adresse:* " + escape_markup(p.strasse) + ", " + escape_markup(p.plz) + " " + escape_markup(p.ort);
  // The optional lines bring their break in front of them, so the block never ends with one,
  // whichever of them are missing.
  if (p.telefon) out += kBreak + "*Telefon:* " + escape_markup(*p.telefon);
  if (p.email) out += kBreak + "*E-Mail:* " + escape_markup(*p.email);
  return out;
}

// Dates appear here as they are stored, not in the long German form. The optional lines follow the
// status, and each ends with its own break.
std::string therapie_block(const PatientenakteTherapie& t) {
  std::string out = "== Therapie ab " + escape_markup(t.start_datum) + "\n\n";
  out += "*Status:* " + escape_markup(t.status);
  if (t.end_datum) out += " (beendet: " + escape_markup(*t.end_datum) + ")";
  out += kBreak;
  if (t.diagnose_icd10) out += "*Diagnose:* " + escape_markup(*t.diagnose_icd10) + kBreak;
  // The used count is the number of sessions in the list: 12 planned with 5 listed gives "12
  // (verwendet: 5)". Without a planned number the line is left out.
  if (t.geplante_sitzungen)
    out += fmt::format("*Geplante Sitzungen:* {} (verwendet: {}){}", *t.geplante_sitzungen, t.sitzungen.size(), kBreak);
  if (filled(t.notizen)) out += "*Notizen:* " + escape_markup(*t.notizen) + kBreak;
  // The title and table appear only if there is a session to list. A session without documentation
  // gets "-", so each row keeps its four cells.
  if (!t.sitzungen.empty()) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(t.sitzungen.size());
    for (const auto& s : t.sitzungen)
      rows.push_back({escape_markup(s.datum), escape_markup(s.uhrzeit), escape_markup(s.goa_code),
                      s.dokumentation ? escape_markup(*s.dokumentation) : std::string("-")});
    out += "\n#v(0.3cm)\n*Sitzungen:*\n\n" + running_table(kSitzungColumns, rows) + "\n";
  }
  out += "\n#v(0.5cm)\n";
  return out;
}

std::string therapien_section(const std::vector<PatientenakteTherapie>& therapien) {
  std::string out = "\n= Therapien\n\n";
  // An empty list still gets its heading, followed by a sentence instead of a table.
  if (therapien.empty()) return out + "_Keine Therapien vorhanden._\n";
  for (const auto& t : therapien) out += therapie_block(t);
  return out;
}

std::string rechnungen_section(const std::vector<PatientenakteRechnung>& rechnungen) {
  std::string out = "\n= Rechnungen\n\n";
  if (rechnungen.empty()) return out + "_Keine Rechnungen vorhanden._\n";
  std::vector<std::vector<std::string>> rows;
  rows.reserve(rechnungen.size());
  // An invoice with a cancelled invoice's number gets a second line in its status cell. The break
  // between the two stays outside the escaping, or it would be printed as a backslash.
  for (const auto& r : rechnungen)
    rows.push_back({escape_markup(r.rechnungsnummer), escape_markup(r.rechnungsdatum),
                    escape_markup(r.status) + (r.storniert_rechnungsnummer
                                                   ? kBreak + escape_markup("Storno zu " + *r.storniert_rechnungsnummer)
                                                   : std::string()),
                    format_amount(r.gesamtbetrag) + "€"});
  return out + running_table(kRechnungColumns, rows) + "\n";
}

}  // namespace

std::string sanitize_export_filename(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  // Advances by whole characters rather than bytes, so a rejected multi-byte character becomes a
  // single underscore. "A-B/C" turns into "A_B_C"; letters outside ASCII are kept if the locale
  // knows them.
  for (std::size_t pos = 0; pos < input.size();) {
    const text::Scalar s = text::decode_at(input, pos);
    if (s.valid && (s.value == ' ' || letter_or_digit(s.value)))
      out.append(input, pos, s.size);
    else
      out.push_back('_');
    pos += s.size;
  }
  return out;
}

std::string patientenakte_file_name(std::string_view name, std::string_view local_date, std::string_view extension) {
  const std::string clean = sanitize_export_filename(name);
  // The extension brings its own dot: the name "A-B" with "2024-01-15" and ".pdf" gives
  // "Patientenakte_A_B_2024-01-15.pdf". An empty name leaves two underscores in a row.
  return "Patientenakte_" + std::string(text::trim(clean)) + "_" + std::string(local_date) + std::string(extension);
}

std::string fill_patientenakte_template(const PatientenakteData& data, std::string_view export_datum) {
  std::string out = replace_placeholder(data.template_content, "{{SEITENKOPF}}", page_head());
  out = replace_placeholder(out, "{{SEITENFUSS}}", page_foot(escape_markup("Patientenakte " + data.patient.name)));
  out = replace_placeholder(out, "{{PRAXIS_HEADER}}", praxis_block(data.praxis));
  out = replace_placeholder(out, "{{PATIENT_INFO}}", patient_block(data.patient));
  // Later steps search the inserted blocks too. A note containing "{{EXPORT_DATUM}}" still stays
  // as typed, because its braces were escaped when the block was built.
  out = replace_placeholder(out, "{{THERAPIEN_SECTION}}", therapien_section(data.therapien));
  out = replace_placeholder(out, "{{RECHNUNGEN_SECTION}}", rechnungen_section(data.rechnungen));
  // The date is inserted without escaping, so the caller has to pass text that is valid as markup.
  return replace_placeholder(out, "{{EXPORT_DATUM}}", export_datum);
}

}  // namespace velmoran::typeset
