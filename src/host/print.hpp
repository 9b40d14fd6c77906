#pragma once
#include <webkit2/webkit2.h>

namespace velmoran::host {

// Every print the page asks for (window.print() in any of its frames) starts on A4 with no
// margins at 100 %, so that a document prints at its true size, as its exported PDF: the
// print dialog's defaults would add the printer's margins and shrink the page into them.
void print_at_true_size(WebKitWebView* view);

}  // namespace velmoran::host
