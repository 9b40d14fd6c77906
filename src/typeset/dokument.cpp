/*
 * Fills a letter's template and typesets the markup as a PDF or as SVG pages. Both render
 * functions go through render_dokument, which fills the template and hands markup and logo to the
 * compile function passed in. The logo travels twice, as a file name for the markup and as a
 * virtual file with the bytes. Variables typed into the letter's text are replaced first and
 * escaped together with it, so their values are treated like typed text.
 */
#include "typeset/dokument.hpp"

#include "host/clock.hpp"
#include "host/logging.hpp"
#include "typeset/compile.hpp"
#include "typeset/document_logo.hpp"
#include "typeset/fill.hpp"

namespace velmoran::typeset {

namespace {

constexpr std::string_view kDokumentLog = "velmoran_lib::commands::pdf::dokument";

std::string unterschrift(const std::optional<records::PraxisStammdaten>& praxis) {
  if (!praxis) return {};
  std::string out;
  if (filled(praxis->titel)) out = escape_markup(*praxis->titel) + " ";
  return out + escape_markup(praxis->inhaber);
}

// "2024-03-05" as "05.03.2024"; any other text as it is.
std::string dotted_date(std::string_view iso) {
  const auto digits = [&](std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i)
      if (iso[i] < '0' || iso[i] > '9') return false;
    return true;
  };
  // The length test comes first because digits reads fixed positions without a bounds check. Only
  // the shape is tested, not whether such a day exists.
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-' || !digits(0, 4) || !digits(5, 2) || !digits(8, 2))
    return std::string(iso);
  return std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." + std::string(iso.substr(0, 4));
}

// Gives plain, unescaped text; the escaping of the whole letter text covers it later.
std::string address(std::string_view strasse, std::string_view plz, std::string_view ort) {
  return std::string(strasse) + ", " + std::string(plz) + " " + std::string(ort);
}

// Typed line breaks stay line breaks in print: each line is escaped on its own and
// the lines are joined by a markup line break.
std::string escape_lines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += escape_markup(line);
    if (nl == std::string_view::npos) break;
    // The break is added outside escape_markup, so its backslash stays markup: "A\r\nB" becomes A,
    // a backslash, a newline and B.
    out += "\\\n";
    start = nl + 1;
  }
  return out;
}

// The subject is not logged: it often names the patient or a diagnosis.
template <class Compile>
auto render_dokument(const DokumentRenderData& data, std::string_view kind, Compile&& compile) {
  const auto started = std::chrono::steady_clock::now();
  const LogoInput logo = logo_input(data.logo);
  // Today is read once, so each {{datum}} in the letter shows the same day.
  const DokumentVariables vars{data.patient, data.praxis, host::local_today()};
  const std::string markup = fill_dokument_template(data.template_content, data.dokument, vars, logo.file_name);
  auto result = compile(markup, std::span<const VirtualFile>(logo.files));
  log::infof(kDokumentLog, "{} generated for dokument id={} in {}ms", kind, data.dokument.id, elapsed_ms(started));
  return result;
}

}  // namespace

std::string replace_dokument_variables(std::string_view text, std::string_view patient_name,
                                       const DokumentVariables& vars) {
  // An empty text and no value differ: a known key without its patient or practice record vanishes
  // from the text, while an unknown key gives nullopt and stays as typed. Keys must match exactly,
  // so "{{ datum }}" with blanks is unknown.
  const auto value = [&](std::string_view key) -> std::optional<std::string> {
    if (key == "patient.name") return std::string(patient_name);
    if (key == "datum") return dotted_date(vars.today);
    if (key == "patient.geburtsdatum") return vars.patient ? dotted_date(vars.patient->geburtsdatum) : "";
    if (key == "patient.adresse")
      return vars.patient ? address(vars.patient->strasse, vars.patient->plz, vars.patient->ort) : "";
    if (key == "praxis.name") return vars.praxis ? vars.praxis->praxisname : "";
    if (key == "praxis.adresse")
      return vars.praxis ? address(vars.praxis->strasse, vars.praxis->plz, vars.praxis->ort) : "";
    return std::nullopt;
  };
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const auto v = value(text.substr(open + 2, close - open - 2));
    if (!v) {  // unknown: keep the braces and look again just after them
      out.append(text.substr(pos, open + 2 - pos));
      // Stepping over the opening braces alone still finds a variable further in: in "{{x
      // {{datum}}" the first key is "x {{datum", and the next search then meets "{{datum}}".
      pos = open + 2;
      continue;
    }
    out.append(text.substr(pos, open - pos));
    out += *v;
    // The search goes on behind the closing braces in the source text, so braces inside an
    // inserted value are not looked at again.
    pos = close + 2;
  }
  out.append(text.substr(pos));
  return out;
}

std::string fill_dokument_template(const std::string& template_content, const records::Dokument& dokument,
                                   const DokumentVariables& vars, const std::optional<std::string>& logo_file) {
  const auto& praxis = vars.praxis;
  std::string text = replace_placeholder(template_content, "{{LOGO}}", logo_block(logo_file));
  text = replace_placeholder(text, "{{PRAXIS_HEADER}}", praxis_header(praxis, false));
  text = replace_placeholder(text, "{{EMPFAENGER}}", dokument.empfaenger ? escape_lines(*dokument.empfaenger) : "");
  // This is the letter's own date, unlike {{datum}} within the text, which stands for today.
  text = replace_placeholder(text, "{{DATUM}}", escape_markup(format_german_date(dokument.datum)));
  text = replace_placeholder(text, "{{BETREFF}}", escape_markup(dokument.betreff));
  text = replace_placeholder(
      text, "{{INHALT}}",
      dokument.inhalt ? escape_markup(replace_dokument_variables(*dokument.inhalt, dokument.patient_name, vars)) : "");
  text = replace_placeholder(text, "{{UNTERSCHRIFT}}", unterschrift(praxis));
  return text;
}

Result<std::vector<std::uint8_t>> render_dokument_pdf(const DokumentRenderData& data) {
  // The lambda calls compile_pdf with two arguments, so its default options with the 60 second
  // limit apply; a plain function pointer would not carry default arguments.
  return render_dokument(data, "PDF",
                         [](std::string_view m, std::span<const VirtualFile> f) { return compile_pdf(m, f); });
}

Result<std::vector<std::string>> render_dokument_svg(const DokumentRenderData& data) {
  return render_dokument(data, "SVG",
                         [](std::string_view m, std::span<const VirtualFile> f) { return compile_svg_pages(m, f); });
}

}  // namespace velmoran::typeset
