/*
 * Builds a complete invoice in memory, so that a template can be shown without any stored invoice.
 * The caller's template text, practice data and logo are moved in as they come; patient, invoice
 * and the three positions are literals. The cancellation fields stay unset, so the sample renders
 * as an ordinary invoice.
 */
#include "typeset/preview.hpp"

namespace velmoran::typeset {

RechnungRenderData preview_sample_rechnung(std::string template_content,
                                           std::optional<records::PraxisStammdaten> praxis,
                                           std::optional<LogoFile> logo) {
  RechnungRenderData d;
  d.template_content = std::move(template_content);
  d.praxis = std::move(praxis);
  d.logo = std::move(logo);

  auto& p = d.patient;
  p.id = 0;
  p.name = "Erika Beispiel";
  p.geburtsdatum = "1985-03-20";
  p.telefon = "0123 456789";
  p.email = "erika.beispiel@example.com";
  p.strasse = "Musterstraße 123";
  p.plz = "12345";
  p.ort = "Musterstadt";
  p.steigerungsfaktor = 2.3;

  auto& r = d.rechnung;
  r.id = 0;
  r.patient_id = 0;
  r.patient_name = p.name;
  r.rechnungsnummer = "2024-001";
  r.rechnungsdatum = "2024-01-15";
  r.status = "entwurf";
  r.notizen = "Dies ist eine Vorschau mit Beispieldaten.";
  r.diagnose_text = "F32.1 Mittelgradige depressive Episode";

  const std::string begruendung = "Erhöhter Zeitaufwand aufgrund komplexer Symptomatik";
  // The amount is passed in, not computed from rate and factor: 43.72 × 2.5 is 109.30, while 43.72
  // × 2.3 is 100.556 and stands here as 100.55.
  auto line = [](std::int64_t id, std::string beschreibung, double faktor, double betrag,
                 std::optional<std::string> grund, std::string datum, std::string code) {
    RenderPosition p;
    p.id = id;
    p.sitzung_id = id;
    p.beschreibung = std::move(beschreibung);
    p.einzelbetrag = 43.72;
    p.steigerungsfaktor = faktor;
    p.betrag = betrag;
    p.begruendung_text = std::move(grund);
    // Positions 2 and 3 carry the same reason, so they show one shared footnote number; position 1
    // has none and gets neither id nor mark.
    if (p.begruendung_text) p.begruendung_id = 1;
    p.datum = std::move(datum);
    p.goa_code = std::move(code);
    return p;
  };
  d.positionen = {
      line(1, "Probatorische Sitzung (50 Min)", 2.3, 100.55, std::nullopt, "2024-01-08", "801"),
      line(2, "Einzeltherapie (50 Min)", 2.5, 109.3, begruendung, "2024-01-10", "870"),
      line(3, "Einzeltherapie (50 Min)", 2.5, 109.3, begruendung, "2024-01-12", "870"),
  };
  return d;
}

}  // namespace velmoran::typeset
