#include "host/print.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "host/fault_seam.hpp"
#include "host/logging.hpp"

namespace velmoran::host {

namespace {

constexpr std::string_view kPrintLog = "velmoran_lib::host::print";

constexpr double kA4Width = 210, kA4Height = 297;  // millimetres

GtkPageSetup* a4_without_margins() {
  GtkPageSetup* setup = gtk_page_setup_new();
  // A test build may start the dialog on another paper, as a user may choose one in it.
  const std::string other = print_paper();
  GtkPaperSize* paper = gtk_paper_size_new(other.empty() ? GTK_PAPER_NAME_A4 : other.c_str());
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
  return setup;
}

// WebKit prints with the page setup the dialog holds when the user confirms it: the paper
// chosen there gets its margins for the pages then.
gboolean on_dialog_response(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  // Named, not linked: the type is the unix-print part of GTK's, registered once one is made.
  const GType print_dialog = g_type_from_name("GtkPrintUnixDialog");
  if (n < 2 || print_dialog == 0 || !G_TYPE_CHECK_INSTANCE_TYPE(g_value_get_object(&values[0]), print_dialog) ||
      g_value_get_int(&values[1]) != GTK_RESPONSE_OK)
    return TRUE;
  GtkPageSetup* setup = nullptr;
  g_object_get(g_value_get_object(&values[0]), "page-setup", &setup, nullptr);
  if (setup != nullptr) {
    fit_a4_pages(setup);
    g_object_unref(setup);
  }
  return TRUE;
}

// The dialog WebKit then opens for the frame that asked (the page's print frame) starts from
// these: A4 at 100 %, no margins. A handler that printed itself would print the main frame.
gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
  GtkPageSetup* setup = a4_without_margins();
  webkit_print_operation_set_page_setup(operation, setup);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(setup));
  gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_print_settings_set_scale(settings, 100);
  if (const std::string to_file = print_to_file(); !to_file.empty()) {
    // Tests print into a PDF file: the dialog offers it first.
    gchar* uri = g_filename_to_uri(to_file.c_str(), nullptr, nullptr);
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
  }
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_object_unref(setup);
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     log::warnf(kPrintLog, "printing failed: {}", error ? error->message : "unknown");
                   }),
                   nullptr);
  return FALSE;
}

}  // namespace

void fit_a4_pages(GtkPageSetup* setup) {
  const double width = gtk_page_setup_get_paper_width(setup, GTK_UNIT_MM);
  const double height = gtk_page_setup_get_paper_height(setup, GTK_UNIT_MM);
  double across = 0, down = 0;  // the margins left and right, top and bottom of the sheet as it lies
  if (std::abs(width - kA4Width) > 0.5 || std::abs(height - kA4Height) > 0.5) {
    const double scale = std::min(width / kA4Width, height / kA4Height);
    across = (width - kA4Width * scale) / 2;
    down = (height - kA4Height * scale) / 2;
  }
  // The margins are the paper's, upright: on a sheet turned sideways its top and bottom lie across.
  const GtkPageOrientation o = gtk_page_setup_get_orientation(setup);
  const bool sideways = o == GTK_PAGE_ORIENTATION_LANDSCAPE || o == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE;
  gtk_page_setup_set_left_margin(setup, sideways ? down : across, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, sideways ? down : across, GTK_UNIT_MM);
  gtk_page_setup_set_top_margin(setup, sideways ? across : down, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, sideways ? across : down, GTK_UNIT_MM);
}

void print_at_true_size(WebKitWebView* view) {
  static const gulong hook = [] {
    g_type_class_unref(g_type_class_ref(GTK_TYPE_DIALOG));
    return g_signal_add_emission_hook(g_signal_lookup("response", GTK_TYPE_DIALOG), 0, on_dialog_response, nullptr,
                                      nullptr);
  }();
  (void)hook;
  g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
}

}  // namespace velmoran::host
