#pragma once
#include <webkit2/webkit2.h>

namespace velmoran::host {

// Every print the page asks for (window.print() in any of its frames) starts on A4 with no
// margins at 100 %, so that a document prints at its true size, as its exported PDF: the
// print dialog's defaults would add the printer's margins and shrink the page into them.
// Where the user chooses another paper in the dialog, the pages are fitted to it (below).
void print_at_true_size(WebKitWebView* view);

// Gives `setup` the margins that fit an A4 page onto its sheet, as large as it goes and
// centred, so that each page prints on one sheet (the pages are laid out for A4 and WebKit
// scales their width onto the space between the margins). An upright A4 sheet gets none:
// the page prints at its true size.
void fit_a4_pages(GtkPageSetup* setup);

}  // namespace velmoran::host
