/*
 * Builds a dunning letter by filling its template and has it typeset as PDF or as SVG pages. Both
 * renderers go through render_mahnung, which prepares the logo, fills the template and hands the
 * markup to the compile function it was given. Sums are made in whole cents and turned back into
 * euros only for printing. The filler first settles the fees and the layout, then replaces one
 * placeholder after another, each step working on the result of the one before.
 */
#include "typeset/mahnung.hpp"

#include <fmt/format.h>

#include "host/logging.hpp"
#include "typeset/compile.hpp"
#include "typeset/document_logo.hpp"
#include "typeset/fill.hpp"
#include "typeset/running_table.hpp"
#include "records/money.hpp"

namespace velmoran::typeset {

namespace {

constexpr std::string_view kMahnungLog = "velmoran_lib::commands::pdf::mahnung";

std::string eur(double amount) { return format_amount(amount) + " EUR"; }

// The date is formatted before it is escaped: with backslashes in front of its hyphens it would no
// longer parse and would be printed as stored.
std::string german_date(std::string_view date) { return escape_markup(format_german_date(date)); }

std::string mahnung_patient_info(const records::Patient& p) {
  return "    " + escape_markup(p.name) + "\\\n" + "    " + escape_markup(p.strasse) + "\\\n" + "    " +
         escape_markup(p.plz) + " " + escape_markup(p.ort) + "\\\n";
}

// An amount that has no cent value counts as zero in the sums.
std::int64_t cents(double euros) { return records::to_cents(euros).value_or(0); }

// Sums in whole cents, so every printed total is the sum of the printed lines.
double open_amount(const std::vector<records::RechnungsPosition>& positionen) {
  // Three lines of 10.004 print as 10.00 each and add up to 30.00; the raw sum, 30.012, would
  // print as 30.01.
  std::int64_t sum = 0;
  for (const auto& p : positionen) sum += cents(p.betrag);
  return records::from_cents(sum);
}

constexpr TableColumn kMahnungColumns[] = {
    {"1fr", "0pt", "left", "*Beschreibung*"},
    {"auto", "4cm", "right", "*Betrag*"},
};

// No rule line above the sum row: the cells' stroke already draws one, and the
// typesetter in use has no table.hline.
std::string mahnung_positions_table(const std::vector<records::RechnungsPosition>& positionen, double open) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(positionen.size() + 1);
  for (const auto& p : positionen) rows.push_back({escape_markup(p.beschreibung), eur(p.betrag)});
  // The sum is an ordinary last row, set apart only by bold text; like the rows above, it has one
  // cell for each entry of kMahnungColumns, in the same order.
  rows.push_back({"*Rechnungsbetrag*", fmt::format("*{}*", eur(open))});
  return running_table(kMahnungColumns, rows);
}

// What each page's foot names: the letter and the invoice it asks for.
std::string page_title(const records::Mahnung& m, const records::Rechnung& r) {
  // Level 1 gives "Zahlungserinnerung", level 2 "2. Mahnung". The title is escaped once, as a
  // whole, when it is complete.
  const std::string letter =
      m.mahnstufe == 1 ? std::string("Zahlungserinnerung") : fmt::format("{}. Mahnung", m.mahnstufe);
  return escape_markup(letter + " zu Rechnung " + r.rechnungsnummer);
}

std::string fee_line(const records::Mahnung& m) {
  // A fee that is zero, negative or not a number gets no line.
  if (!(m.mahngebuehr > 0.0)) return {};
  return fmt::format("Mahngebühr {}. Mahnung: {}\\\n", m.mahnstufe, eur(m.mahngebuehr));
}

}  // namespace

std::string fill_mahnung_template(const std::string& template_content, const records::Mahnung& mahnung,
                                  const records::Rechnung& rechnung, const records::Patient& patient,
                                  const std::optional<records::PraxisStammdaten>& praxis,
                                  const std::vector<records::RechnungsPosition>& positionen,
                                  const std::vector<records::Mahnung>& fruehere,
                                  const std::optional<std::string>& logo_file) {
  const double open = open_amount(positionen);
  // All fees asked for so far: 5.00 for this letter and 2.50 for an earlier one give 750 cents,
  // printed as 7.50 in the total.
  std::int64_t fee_cents = cents(mahnung.mahngebuehr);
  for (const auto& m : fruehere) fee_cents += cents(m.mahngebuehr);
  const double fees = records::from_cents(fee_cents);

  std::string fee_block;
  if (fees > 0.0) {
    // Earlier letters come first, each with its own level and fee, so the lines ascend by level
    // and this letter's fee stands last.
    for (const auto& m : fruehere) fee_block += fee_line(m);
    fee_block += fee_line(mahnung);
  }

  // Every letter prints each fee it asks for: a template without a fee block
  // (the first reminder's) gets one, with the total, after the open amount.
  std::string layout = template_content;
  constexpr std::string_view kFees = "{{MAHNGEBUEHREN_BLOCK}}";
  // The added text contains placeholders itself, so it must be inserted before the replacements
  // below run.
  if (fee_cents > 0 && layout.find(kFees) == std::string::npos) {
    const std::string added = "\n\n#v(0.3cm)\n\n{{MAHNGEBUEHREN_BLOCK}}\n*Gesamtbetrag: {{GESAMTBETRAG}}*\n";
    // The block goes to the end of the line that holds the open amount. Without that placeholder
    // it goes directly in front of the bank details, and if those are missing too, or the amount
    // stands on the last line with no line break after it, to the end of the template.
    std::size_t at = layout.find("{{OFFENER_BETRAG}}");
    at = at == std::string::npos ? layout.find("{{BANK_DETAILS}}") : layout.find('\n', at);
    if (at == std::string::npos) at = layout.size();
    layout.insert(at, added);
  }

  std::string text = replace_placeholder(layout, "{{SEITENKOPF}}", page_head());
  text = replace_placeholder(text, "{{SEITENFUSS}}", page_foot(page_title(mahnung, rechnung)));
  text = replace_placeholder(text, "{{LOGO}}", logo_block(logo_file));
  text = replace_placeholder(text, "{{PRAXIS_HEADER}}", praxis_header(praxis, false));
  text = replace_placeholder(text, "{{PATIENT_INFO}}", mahnung_patient_info(patient));
  text = replace_placeholder(text, "{{PATIENT_ANREDE}}", "Sehr geehrte Damen und Herren,");
  text = replace_placeholder(text, "{{RECHNUNGSNUMMER}}", escape_markup(rechnung.rechnungsnummer));
  text = replace_placeholder(text, "{{RECHNUNGSDATUM}}", german_date(rechnung.rechnungsdatum));
  text = replace_placeholder(text, "{{MAHNDATUM}}", german_date(mahnung.mahndatum));
  text = replace_placeholder(text, "{{FAELLIG_BIS}}", german_date(mahnung.faellig_bis));
  // The earlier letters are in ascending order, so the last one is the most recent. A first letter
  // has none; calling back() on the empty list would be undefined.
  text = replace_placeholder(text, "{{LETZTE_MAHNUNG}}",
                             fruehere.empty() ? std::string() : german_date(fruehere.back().mahndatum));
  text = replace_placeholder(text, "{{POSITIONS_TABLE}}", mahnung_positions_table(positionen, open));
  text = replace_placeholder(text, "{{OFFENER_BETRAG}}", eur(open));
  text = replace_placeholder(text, "{{MAHNGEBUEHREN_BLOCK}}", fee_block);
  // The closing braces are part of the search text, so this does not match the start of
  // {{MAHNGEBUEHREN_BLOCK}}.
  text = replace_placeholder(text, "{{MAHNGEBUEHR}}", eur(mahnung.mahngebuehr));
  // Added up in cents like the parts: 3000 open and 750 in fees print as 37.50 EUR.
  text = replace_placeholder(text, "{{GESAMTBETRAG}}", eur(records::from_cents(cents(open) + fee_cents)));
  // IBAN and BIC are escaped as string literals, which leaves braces as they are. Replaced last,
  // they are not searched for placeholders by any further step.
  text = replace_placeholder(text, "{{BANK_DETAILS}}", bank_details(praxis, "0.5cm"));
  return text;
}

namespace {

// The return type follows the compile function, so one body serves both the PDF bytes and the list
// of SVG pages.
template <class Compile>
auto render_mahnung(const MahnungRenderData& data, std::string_view kind, Compile&& compile) {
  // The clock starts before the logo and the filling, so the logged time covers these as well as
  // the compilation.
  const auto started = std::chrono::steady_clock::now();
  const LogoInput logo = logo_input(data.logo);
  const std::string markup = fill_mahnung_template(data.template_content, data.mahnung, data.rechnung, data.patient,
                                                   data.praxis, data.positionen, data.fruehere, logo.file_name);
  // The span only refers to the files in `logo`, which therefore has to live until the compile
  // call returns. The markup names the logo by logo.file_name.
  auto result = compile(markup, std::span<const VirtualFile>(logo.files));
  log::infof(kMahnungLog, "{} generated for mahnung id={}, stufe={} in {}ms", kind, data.mahnung.id,
             data.mahnung.mahnstufe, elapsed_ms(started));
  return result;
}

}  // namespace

Result<std::vector<std::uint8_t>> render_mahnung_pdf(const MahnungRenderData& data) {
  return render_mahnung(data, "PDF",
                        [](std::string_view m, std::span<const VirtualFile> f) { return compile_pdf(m, f); });
}

Result<std::vector<std::string>> render_mahnung_svg(const MahnungRenderData& data) {
  return render_mahnung(data, "SVG",
                        [](std::string_view m, std::span<const VirtualFile> f) { return compile_svg_pages(m, f); });
}

}  // namespace velmoran::typeset
