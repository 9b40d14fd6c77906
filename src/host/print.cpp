#include "host/print.hpp"

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "host/fault_seam.hpp"
#include "host/logging.hpp"

namespace velmoran::host {

namespace {

constexpr std::string_view kPrintLog = "velmoran_lib::host::print";

GtkPageSetup* a4_without_margins() {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_paper_size_free(a4);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
  return setup;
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

void print_at_true_size(WebKitWebView* view) { g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr); }

}  // namespace velmoran::host
