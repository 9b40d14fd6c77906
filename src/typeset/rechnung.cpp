/*
 * Turns one invoice's data into Typst markup and has it typeset as a PDF or as SVG pages. Both
 * renderers go through one shared template function, which sums the positions, names the logo
 * file, fills the placeholders and hands markup and files to the compile step it was given. Small
 * helpers each build the markup for one placeholder. Stored text is escaped before it enters the
 * markup, while the markup the helpers add themselves is not. The numbering of the justifications
 * is built once per fill and used by both the table and the list below it, so the two agree.
 */
#include "typeset/rechnung.hpp"

#include <chrono>
#include <map>

#include "host/logging.hpp"
#include "typeset/compile.hpp"
#include "typeset/fill.hpp"
#include "records/calendar.hpp"
#include "typeset/running_table.hpp"
#include "records/money.hpp"

namespace velmoran::typeset {

namespace {

constexpr std::string_view kRechnungLog = "velmoran_lib::commands::pdf::rechnung";

// Auto columns take at most these widths, so the service column keeps room.
constexpr TableColumn kRechnungPositionColumns[] = {
    {"auto", "4cm", "left", "*Datum*"},      {"auto", "2cm", "left", "*Ziffer*"},
    {"1fr", "0pt", "left", "*Leistung*"},    {"auto", "2cm", "right", "*Faktor*"},
    {"auto", "2.6cm", "right", "*Einzeln*"}, {"auto", "2.8cm", "right", "*Betrag*"},
};

// Justification texts numbered by first appearance; equal texts share a number.
struct Begruendungen {
  // Owns the texts. The pointers in in_order refer to this map's keys, which stay in place when
  // more entries are added; a copy of the struct would still point into the original's map.
  std::map<std::string, int> number_of;
  std::vector<const std::string*> in_order;

  explicit Begruendungen(const std::vector<RenderPosition>& positionen) {
    for (const auto& p : positionen) {
      if (!filled(p.begruendung_text)) continue;
      // The next number is the count of distinct texts so far plus one: the texts A, B, A get 1,
      // 2, 1, and only the first A enters in_order.
      auto [it, added] = number_of.try_emplace(*p.begruendung_text, static_cast<int>(in_order.size()) + 1);
      if (added) in_order.push_back(&it->first);
    }
  }
  std::optional<int> number(const RenderPosition& p) const {
    if (!filled(p.begruendung_text)) return std::nullopt;
    // Throws for a text the constructor did not see, so ask only about positions from the list
    // this object was built from.
    return number_of.at(*p.begruendung_text);
  }
};

// The backslash before each newline is Typst's forced line break; without it the address would run
// together as one paragraph. Phone and e-mail lines are left out when unset.
std::string rechnung_patient_info(const records::Patient& p) {
  std::string out;
  out += "    " + escape_markup(p.name) + "\\\n";
  out += "    " + escape_markup(p.strasse) + "\\\n";
  out += "    " + escape_markup(p.plz) + " " + escape_markup(p.ort) + "\\\n";
  if (p.telefon) out += "    Tel.: " + escape_markup(*p.telefon) + "\\\n";
  if (p.email) out += "    E-Mail: " + escape_markup(*p.email) + "\\\n";
  return out;
}

// `begr` must be built from these same positions. A missing date, code, factor or single price
// shows a dash, while the amount is printed for each position.
std::string rechnung_positions_table(const std::vector<RenderPosition>& positionen, const Begruendungen& begr,
                                     double total) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(positionen.size() + 1);
  for (const auto& p : positionen) {
    // The date is escaped as well: "15. Januar" opening a cell would be a list item.
    std::string datum = p.datum ? escape_markup(format_german_date(*p.datum)) : std::string(kDash);
    std::string code = p.goa_code ? escape_markup(*p.goa_code) : std::string(kDash);
    std::string mark;
    // Kept apart from the description and appended after that is escaped, since this is markup
    // that must take effect and not print literally.
    if (auto n = begr.number(p)) mark = fmt::format("#super[{}]", *n);
    std::string faktor = p.steigerungsfaktor ? format_amount(*p.steigerungsfaktor) : std::string(kDash);
    std::string einzeln = p.einzelbetrag ? format_amount(*p.einzelbetrag) + "€" : std::string(kDash);
    rows.push_back({std::move(datum), std::move(code), escape_markup(p.beschreibung) + mark, std::move(faktor),
                    std::move(einzeln), format_amount(p.betrag) + "€"});
  }
  // No rule line above the total: the cells' stroke already draws one, and the
  // typesetter in use has no table.hline.
  rows.push_back({"", "", "", "", "*Gesamt*", fmt::format("*{}€*", format_amount(total))});
  // The total row has to stay last, because running_table puts its end marker there. It also means
  // the table has a body row even without positions.
  return running_table(kRechnungPositionColumns, rows);
}

// Counts from 1 in order of first appearance, which gives each text the number its marks in the
// table show. Without justifications the result is empty, so no heading appears.
std::string begruendungen_block(const Begruendungen& begr) {
  if (begr.in_order.empty()) return {};
  std::string out = "\n#v(0.5cm)\n\n*Begründungen:*\n\n";
  for (std::size_t i = 0; i < begr.in_order.size(); ++i)
    out += fmt::format("#super[{}] {}\n\n", i + 1, escape_markup(*begr.in_order[i]));
  return out;
}

std::string storno_hinweis(const std::optional<StornoBezug>& bezug) {
  if (!bezug) return {};
  return escape_markup(fmt::format("Storno zu Rechnung {} vom {}", bezug->rechnungsnummer,
                                   records::numeric_german_date(bezug->rechnungsdatum))) +
         "\n\n#v(0.5cm)\n";
}

// A cancellation invoice asks for no payment: no payment date, no bank block.
std::string payment_info(const records::Rechnung& r, bool storno) {
  std::string out;
  if (r.zahlungsdatum && !storno) out += "*Zahlungsdatum:* " + escape_markup(*r.zahlungsdatum) + "\n\n";
  // Notes are printed for cancellation invoices too; only the payment date depends on `storno`.
  if (filled(r.notizen)) out += "#v(0.5cm)\n\n*Notizen:*\n\n" + escape_markup(*r.notizen) + "\n";
  return out;
}

// `compile` receives the markup and the virtual files and decides the output; T is the value type
// of its result. A failure of the compile step is passed on to the caller as it is.
template <class T, class Compile>
Result<T> render_rechnung(const RechnungRenderData& data, Compile&& compile) {
  const double total = rechnung_total(data.positionen);
  std::optional<std::string> logo_file;
  std::vector<VirtualFile> files;
  // The markup refers to the logo by the same name under which its bytes are handed over; if the
  // two differed, the typesetter would not find the image.
  if (data.logo) {
    logo_file = logo_file_name(data.logo->extension);
    files.push_back(VirtualFile{*logo_file, data.logo->bytes});
  }
  const std::string markup = fill_rechnung_template(data.template_content, data.rechnung, data.patient, data.praxis,
                                                    data.positionen, total, logo_file, data.storno_zu);
  return Result<T>(compile(markup, files));
}

void log_elapsed(std::string_view kind, const records::Rechnung& r, std::chrono::steady_clock::time_point started) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  log::infof(kRechnungLog, "{} generated for invoice id={}, number={} in {}ms", kind, r.id, r.rechnungsnummer, ms);
}

}  // namespace

// Adds integer cents, so binary fractions cannot build up an error: 100.55 + 109.30 + 109.30 is
// 10055 + 10930 + 10930 = 31915 cents, or 319.15. An empty list gives 0.
double rechnung_total(const std::vector<RenderPosition>& positionen) {
  std::int64_t cents = 0;
  for (const auto& p : positionen) cents += records::to_cents(p.betrag).value_or(0);
  return records::from_cents(cents);
}

std::string fill_rechnung_template(const std::string& template_content, const records::Rechnung& rechnung,
                                   const records::Patient& patient,
                                   const std::optional<records::PraxisStammdaten>& praxis,
                                   const std::vector<RenderPosition>& positionen, double total,
                                   const std::optional<std::string>& logo_file,
                                   const std::optional<StornoBezug>& storno_zu) {
  const Begruendungen begr(positionen);
  // The invoice's own reference decides, not `storno_zu`: if the cancelled invoice could not be
  // read, the title still says "Stornorechnung" and only the hint stays empty.
  const bool storno = rechnung.storniert_rechnung_id.has_value();
  std::string text =
      replace_placeholder(template_content, "{{RECHNUNG_TITEL}}", storno ? "Stornorechnung" : "Rechnung");
  text = replace_placeholder(text, "{{SEITENKOPF}}", page_head());
  text = replace_placeholder(
      text, "{{SEITENFUSS}}",
      page_foot(escape_markup((storno ? "Stornorechnung " : "Rechnung ") + rechnung.rechnungsnummer)));
  text = replace_placeholder(text, "{{STORNO_HINWEIS}}", storno ? storno_hinweis(storno_zu) : std::string());
  text = replace_placeholder(text, "{{LOGO}}", logo_block(logo_file));
  text = replace_placeholder(text, "{{PRAXIS_HEADER}}", praxis_header(praxis, true));
  text = replace_placeholder(text, "{{PATIENT_INFO}}", rechnung_patient_info(patient));
  text = replace_placeholder(text, "{{RECHNUNGSNUMMER}}", escape_markup(rechnung.rechnungsnummer));
  text = replace_placeholder(text, "{{RECHNUNGSDATUM}}", escape_markup(format_german_date(rechnung.rechnungsdatum)));
  std::string diagnose;
  if (filled(rechnung.diagnose_text))
    diagnose = "*Diagnose:* " + escape_markup(*rechnung.diagnose_text) + "\n\n#v(0.5cm)\n";
  text = replace_placeholder(text, "{{DIAGNOSE}}", diagnose);
  text = replace_placeholder(text, "{{POSITIONS_TABLE}}", rechnung_positions_table(positionen, begr, total));

  constexpr std::string_view kBegr = "{{BEGRUENDUNGEN}}";
  constexpr std::string_view kPayment = "{{PAYMENT_INFO}}";
  const std::string block = begruendungen_block(begr);
  // Searches the template as passed in, not the partly filled text, so inserted data cannot sway
  // the choice. A template without this placeholder gets the block right before the payment
  // placeholder, which therefore must still be unfilled here.
  if (template_content.find(kBegr) != std::string::npos) {
    text = replace_placeholder(text, kBegr, block);
  } else if (!block.empty()) {
    if (const auto at = text.find(kPayment); at != std::string::npos) text.insert(at, block);
  }
  text = replace_placeholder(text, kPayment, payment_info(rechnung, storno));
  text = replace_placeholder(text, "{{BANK_DETAILS}}", storno ? std::string() : bank_details(praxis, "1cm"));
  return text;
}

// The clock starts before the template is filled, so the logged time covers filling and
// typesetting.
Result<std::vector<std::uint8_t>> render_rechnung_pdf(const RechnungRenderData& data) {
  const auto started = std::chrono::steady_clock::now();
  auto result = render_rechnung<std::vector<std::uint8_t>>(
      data, [](std::string_view markup, std::span<const VirtualFile> files) { return compile_pdf(markup, files); });
  log_elapsed("PDF", data.rechnung, started);
  return result;
}

// Same path as the PDF, but the result is a list of SVG texts, one per page.
Result<std::vector<std::string>> render_rechnung_svg(const RechnungRenderData& data) {
  const auto started = std::chrono::steady_clock::now();
  auto result = render_rechnung<std::vector<std::string>>(
      data,
      [](std::string_view markup, std::span<const VirtualFile> files) { return compile_svg_pages(markup, files); });
  log_elapsed("SVG", data.rechnung, started);
  return result;
}

}  // namespace velmoran::typeset
