// The template preview through the harness: the sample invoice with the stored
// practice data and logo, typeset by the real typesetter.
#include <gtest/gtest.h>

#include <string>

#include "helpers/documents.hpp"
#include "templates/default_templates.hpp"
#include "helpers/store.hpp"

namespace velmoran::test {
namespace {

// Previews templates in one unlocked session where the order of calls matters: the invoice
// template is rendered before and after practice data and logo are stored, and only the later
// result may contain an embedded PNG. Results are read by the index of their call, so a call
// inserted in the middle shifts the checks behind it.
TEST(TemplatePreview, SampleInvoiceWithStoredPracticeAndLogo) {
  TempHome home;
  const std::string rechnung = *templates::default_template_content("Rechnung");
  const std::string mahnung = *templates::default_template_content("Mahnung1");
  const auto r = run_unlocked(
      home,
      {call("preview_template_svg", {{"templateContent", rechnung}}),
       call("preview_template_svg", {{"templateContent", "#let x = ("}}),
       call("save_praxis_stammdaten", {{"stammdaten", praxis()}}),
       call("upload_logo", {{"imageData", png_bytes()}, {"filename", "l.png"}, {"mimeType", "image/png"}}),
       call("preview_template_svg", {{"templateContent", rechnung}}),
       call("preview_template_svg", {{"templateContent", mahnung}}), call("get_template", {{"name", "Rechnung"}})});
  ASSERT_TRUE(r[0].ok) << r[0].text;
  EXPECT_EQ(r[0].value[0].get<std::string>().find("data:image/png"), std::string::npos);
  // The unclosed parenthesis makes the typesetter fail, and the session must go on to serve the
  // later calls.
  ASSERT_FALSE(r[1].ok);
  EXPECT_EQ(r[1].value["type"], "PdfGeneration");
  ASSERT_TRUE(r[4].ok) << r[4].text;
  EXPECT_NE(r[4].value[0].get<std::string>().find("data:image/png"), std::string::npos);
  EXPECT_TRUE(r[5].ok) << r[5].text;
  ASSERT_TRUE(r[6].ok);
  // Previewing must leave the stored template as it was.
  EXPECT_EQ(r[6].value["content"], rechnung);
  EXPECT_NE(log_text(home).find("SVG generated for invoice id=0, number=2024-001 in "), std::string::npos);
}

}  // namespace
}  // namespace velmoran::test
