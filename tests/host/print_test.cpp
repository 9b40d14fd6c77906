// Printing from the window's page on papers other than A4: the pages, laid out for A4, are
// fitted onto the sheet the user chose (one sheet per page), and A4 keeps their true size.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "helpers/temp_dir.hpp"
#include "host/print.hpp"

extern "C" GType gtk_print_unix_dialog_get_type(void);  // GTK's unix-print header is not on our path

namespace velmoran::host {
namespace {

namespace fs = std::filesystem;

// The style sheet of the page's print frame, as the page's source has it (PRINT_STYLE in
// ui/src/lib/printDocument.ts: one quoted rule a line).
std::string page_print_style() {
  const std::string source = velmoran::test::read_file(VELMORAN_TEST_SOURCE_DIR "/ui/src/lib/printDocument.ts");
  // Tied to the wording of the source file: if either mark is not found, the result is empty and
  // load_pages reports it.
  const auto from = source.find("export const PRINT_STYLE = [");
  const auto to = source.find("].join", from);
  std::string style;
  if (from == std::string::npos || to == std::string::npos) return style;
  const std::string block = source.substr(from, to - from);
  // Takes the text between single quotes when a comma follows; a rule that lacks the comma or
  // holds an apostrophe would be left out.
  const std::regex rule(R"('([^']*)',)");
  for (auto it = std::sregex_iterator(block.begin(), block.end(), rule); it != std::sregex_iterator(); ++it)
    style += (*it)[1].str() + "\n";
  return style;
}

// The caller owns the result and has to unref it. The setup keeps its own copy of the paper size,
// so that is freed here.
GtkPageSetup* upright_sheet(const char* paper, GtkPageOrientation orientation = GTK_PAGE_ORIENTATION_PORTRAIT) {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* size = gtk_paper_size_new(paper);
  gtk_page_setup_set_paper_size_and_default_margins(setup, size);
  gtk_paper_size_free(size);
  gtk_page_setup_set_orientation(setup, orientation);
  return setup;
}

TEST(Print, PagesFitTheSheetCentredAndKeepTheirSizeOnA4) {
  struct Case {
    const char* paper;
    GtkPageOrientation orientation;
    double width, height;  // the space the page is printed into, as the sheet lies (mm)
  };
  // Each pair is the largest 210:297 rectangle that the sheet can hold. Letter (215.9 x 279.4) is
  // limited by its height, which gives a width of 197.6; Legal and A5 are limited by their width.
  // A4 on its side has only 210 of height, so the width shrinks to 148.5.
  const Case cases[] = {
      {GTK_PAPER_NAME_A4, GTK_PAGE_ORIENTATION_PORTRAIT, 210, 297},
      {GTK_PAPER_NAME_LETTER, GTK_PAGE_ORIENTATION_PORTRAIT, 279.4 * 210 / 297, 279.4},
      {GTK_PAPER_NAME_LEGAL, GTK_PAGE_ORIENTATION_PORTRAIT, 215.9, 215.9 * 297 / 210},
      {GTK_PAPER_NAME_A5, GTK_PAGE_ORIENTATION_PORTRAIT, 148, 148 * 297.0 / 210},
      {GTK_PAPER_NAME_A4, GTK_PAGE_ORIENTATION_LANDSCAPE, 210 * 210 / 297.0, 210},
  };
  for (const auto& c : cases) {
    GtkPageSetup* setup = upright_sheet(c.paper, c.orientation);
    fit_a4_pages(setup);
    // Page width and height are the paper less its margins, so the fit shows in the margins. On
    // Letter, 215.9 - 197.6 leaves about 9.2 mm on each side.
    const double w = gtk_page_setup_get_page_width(setup, GTK_UNIT_MM);
    const double h = gtk_page_setup_get_page_height(setup, GTK_UNIT_MM);
    EXPECT_NEAR(w, c.width, 0.05) << c.paper << " " << c.orientation;
    EXPECT_NEAR(h, c.height, 0.05) << c.paper << " " << c.orientation;
    EXPECT_NEAR(gtk_page_setup_get_left_margin(setup, GTK_UNIT_MM), gtk_page_setup_get_right_margin(setup, GTK_UNIT_MM),
                0.01);
    EXPECT_NEAR(gtk_page_setup_get_top_margin(setup, GTK_UNIT_MM), gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_MM),
                0.01);
    g_object_unref(setup);
  }
}

class PrintWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also skips the test's body, but TearDown still runs, which is why it checks
    // for a null window.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // Renders without showing a window on the screen.
    window_ = gtk_offscreen_window_new();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    print_at_true_size(view_);
    gtk_widget_show_all(window_);
  }
  void TearDown() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  // The page's print document with `pages` A4 pages, each framed 5 mm inside its edges.
  void load_pages(int pages) {
    // Without the page's own rule for `.page`, the count of sheets would say nothing about the
    // real print frame.
    ASSERT_NE(page_print_style().find(".page {"), std::string::npos) << "the page's print style was not found";
    // 793.7 x 1122.5 pixels are 210 x 297 mm at 96 dpi. The view box makes one unit a millimetre,
    // and the SVG uses single quotes because it sits inside a double-quoted attribute.
    const std::string svg =
        "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='793.7' height='1122.5' "
        "viewBox='0 0 210 297'%3E%3Crect x='5' y='5' width='200' height='287' fill='none' stroke='black' "
        "stroke-width='2'/%3E%3C/svg%3E";
    std::string html = "<!DOCTYPE html><html><head><style>" + page_print_style() + "</style></head><body>";
    for (int i = 0; i < pages; ++i) html += "<div class=\"page\"><img src=\"" + svg + "\"></div>";
    html += "</body></html>";
    bool loaded = false;
    // Connected before the load starts, so that its end cannot be missed.
    const gulong id =
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                           if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                         }),
                         &loaded);
    webkit_web_view_load_html(view_, html.c_str(), "about:blank");
    while (!loaded) g_main_context_iteration(nullptr, TRUE);
    // The handler points at the local `loaded`, so it must be gone before this function returns.
    g_signal_handler_disconnect(view_, id);
  }

  // Prints into `pdf` on `setup` as the dialog hands it over.
  void print_to(const fs::path& pdf, GtkPageSetup* setup) {
    // Prints without a dialog: the settings name the file printer, the format and the target,
    // which a user would otherwise choose. The caller keeps ownership of `setup`.
    WebKitPrintOperation* op = webkit_print_operation_new(view_);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    // Gives the settings the same paper as the page setup, so that the two do not disagree about
    // the sheet.
    gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(setup));
    webkit_print_operation_set_print_settings(op, settings);
    webkit_print_operation_set_page_setup(op, setup);
    bool done = false;
    g_signal_connect(op, "finished",
                     G_CALLBACK(+[](WebKitPrintOperation*, gpointer d) { *static_cast<bool*>(d) = true; }), &done);
    webkit_print_operation_print(op);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    g_object_unref(settings);
    g_object_unref(op);
  }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Returns what the command writes to standard output, or an empty string if it cannot be started.
// The exit status is not looked at, so callers judge by the output or by the files made.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The print dialog's confirmation fits its paper; a dialog that is cancelled is left alone.
TEST_F(PrintWindow, TheDialogsConfirmedPaperGetsTheFit) {
  for (const int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
    GtkPageSetup* letter = upright_sheet(GTK_PAPER_NAME_LETTER);
    GtkWidget* dialog = GTK_WIDGET(g_object_new(gtk_print_unix_dialog_get_type(), "page-setup", letter, nullptr));
    g_object_unref(letter);
    // Answers the dialog as a click on its button would. Nothing in this test calls fit_a4_pages,
    // so the fit has to come from the response itself.
    gtk_dialog_response(GTK_DIALOG(dialog), response);
    GtkPageSetup* held = nullptr;
    // Hands out a reference of its own, released below; the setup is read only after the response,
    // when any fit has been made.
    g_object_get(dialog, "page-setup", &held, nullptr);
    ASSERT_NE(held, nullptr);
    const double height = gtk_page_setup_get_page_height(held, GTK_UNIT_MM);
    const double width = gtk_page_setup_get_page_width(held, GTK_UNIT_MM);
    // A fitted page has the ratio 210/297, about 0.707. The whole Letter sheet has 0.773, so a
    // value above 0.72 shows that the cancelled dialog's setup was not fitted.
    if (response == GTK_RESPONSE_OK)
      EXPECT_NEAR(width / height, 210.0 / 297, 0.001);
    else
      EXPECT_GT(width / height, 0.72) << "the paper's own margins";
    g_object_unref(held);
    gtk_widget_destroy(dialog);
  }
}

// Three A4 pages print on three sheets, whole and centred, on Letter and on A4.
TEST_F(PrintWindow, EveryPagePrintsOnOneSheet) {
  velmoran::test::TempDir dir;
  load_pages(3);
  struct Case {
    const char* paper;
    const char* size;  // as pdfinfo names the sheet
    double height_mm;
  };
  for (const Case c : {Case{GTK_PAPER_NAME_LETTER, "612 x 792 pts (letter)", 279.4},
                       Case{GTK_PAPER_NAME_A4, "595 x 842 pts (A4)", 297}}) {
    GtkPageSetup* setup = upright_sheet(c.paper);
    // Done here because no dialog is involved that would do it on confirmation.
    fit_a4_pages(setup);
    const fs::path pdf = dir / (std::string(c.paper) + ".pdf");
    print_to(pdf, setup);
    g_object_unref(setup);
    // Error output is included, so that a failed print shows its cause in the test's message.
    const std::string info = run("pdfinfo '" + pdf.string() + "' 2>&1");
    EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << c.paper << "\n" << info;
    EXPECT_NE(info.find(c.size), std::string::npos) << c.paper << "\n" << info;
    // Each sheet: the frame whole (its four sides dark), as far from the left edge as from the right.
    // At 25.4 dpi a pixel is a millimetre.
    const std::string prefix = (dir / c.paper).string();
    run("pdftoppm -r 25.4 -gray '" + pdf.string() + "' '" + prefix + "'");
    for (int sheet = 1; sheet <= 3; ++sheet) {
      // With fewer than ten pages the sheet numbers in the file names are not padded: -1, -2, -3.
      const std::string pgm = velmoran::test::read_file(prefix + "-" + std::to_string(sheet) + ".pgm");
      std::smatch m;
      // Searches the first 40 bytes only, to stay out of the pixels. The pattern ends in a single
      // white space character, so the match ends exactly where the pixels begin, even if the first
      // of them has the value of a space.
      ASSERT_TRUE(std::regex_search(pgm.begin(), pgm.begin() + std::min<std::size_t>(pgm.size(), 40), m,
                                    std::regex(R"(^P5\s+(\d+)\s+(\d+)\s+255\s)")))
          << c.paper << " sheet " << sheet;
      const int w = std::stoi(m[1]), h = std::stoi(m[2]);
      const auto* px = reinterpret_cast<const unsigned char*>(pgm.data() + m[0].length());
      // Starts as an empty box turned inside out; the first dark pixel sets all four sides, and a
      // blank sheet leaves `bottom` at -1.
      int top = h, left = w, bottom = -1, right = -1;
      // Finds the box around all dark pixels. 0 is black and 255 white, so the limit of 160 also
      // takes in the grey edges of the frame's lines.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (px[y * w + x] < 160) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
          }
      ASSERT_GE(bottom, 0) << c.paper << " sheet " << sheet << " is blank";
      // `left` counts the blank columns before the frame and w - 1 - right those after it.
      EXPECT_NEAR(left, w - 1 - right, 2) << c.paper << " sheet " << sheet;
      // The line is 2 mm wide around y = 5 and y = 292, so on A4 it covers rows 4 to 292, a
      // distance of 288. On Letter that shrinks by 279.4 / 297 to about 271; a frame cut off or
      // spread over two sheets would miss this.
      EXPECT_NEAR(bottom - top, (292 - 4) * c.height_mm / 297, 3) << c.paper << " sheet " << sheet;
    }
  }
}

}  // namespace
}  // namespace velmoran::host
