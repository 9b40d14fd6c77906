#include "typeset/dokument.hpp"

#include "host/logging.hpp"
#include "typeset/compile.hpp"
#include "typeset/document_logo.hpp"
#include "typeset/fill.hpp"

namespace velmoran::typeset {

namespace {

constexpr std::string_view kLogTarget = "velmoran_lib::commands::pdf::dokument";

std::string unterschrift(const std::optional<records::PraxisStammdaten>& praxis) {
  if (!praxis) return {};
  std::string out;
  if (filled(praxis->titel)) out = escape_markup(*praxis->titel) + " ";
  return out + escape_markup(praxis->inhaber);
}

// The subject is not logged: it often names the patient or a diagnosis.
template <class Compile>
auto render(const DokumentRenderData& data, std::string_view kind, Compile&& compile) {
  const auto started = std::chrono::steady_clock::now();
  const LogoInput logo = logo_input(data.logo);
  const std::string markup = fill_dokument_template(data.template_content, data.dokument, data.praxis, logo.file_name);
  auto result = compile(markup, std::span<const VirtualFile>(logo.files));
  log::infof(kLogTarget, "{} generated for dokument id={} in {}ms", kind, data.dokument.id, elapsed_ms(started));
  return result;
}

}  // namespace

std::string fill_dokument_template(const std::string& template_content, const records::Dokument& dokument,
                                   const std::optional<records::PraxisStammdaten>& praxis,
                                   const std::optional<std::string>& logo_file) {
  std::string text = replace_placeholder(template_content, "{{LOGO}}", logo_block(logo_file));
  text = replace_placeholder(text, "{{PRAXIS_HEADER}}", praxis_header(praxis, false));
  text = replace_placeholder(text, "{{EMPFAENGER}}", dokument.empfaenger ? escape_markup(*dokument.empfaenger) : "");
  text = replace_placeholder(text, "{{DATUM}}", escape_markup(format_german_date(dokument.datum)));
  text = replace_placeholder(text, "{{BETREFF}}", escape_markup(dokument.betreff));
  text = replace_placeholder(text, "{{INHALT}}", dokument.inhalt ? escape_markup(*dokument.inhalt) : "");
  text = replace_placeholder(text, "{{UNTERSCHRIFT}}", unterschrift(praxis));
  return text;
}

Result<std::vector<std::uint8_t>> render_dokument_pdf(const DokumentRenderData& data) {
  return render(data, "PDF", [](std::string_view m, std::span<const VirtualFile> f) { return compile_pdf(m, f); });
}

Result<std::vector<std::string>> render_dokument_svg(const DokumentRenderData& data) {
  return render(data, "SVG",
                [](std::string_view m, std::span<const VirtualFile> f) { return compile_svg_pages(m, f); });
}

}  // namespace velmoran::typeset
