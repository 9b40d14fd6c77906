#pragma once
#include <string>
#include <string_view>

namespace velmoran::host {

// A point where tests kill the process as a crash would, to reach states that
// timing cannot hit. Builds with the tests read VELMORAN_STOP_AT: when it names
// `point`, the process dies there at once (SIGKILL). Other builds do nothing.
void stop_point(std::string_view point);

// Where the print dialog offers to print first: builds with the tests read
// VELMORAN_PRINT_TO, a PDF file to print into; other builds (and an unset variable)
// give an empty path, and the dialog offers the system's printers as it does.
std::string print_to_file();

// The paper the print dialog starts on in place of A4 (a GTK paper name such as
// "na_letter"): builds with the tests read VELMORAN_PRINT_PAPER; other builds give an
// empty name.
std::string print_paper();

}  // namespace velmoran::host
