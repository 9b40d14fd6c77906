#pragma once
#include <string_view>
#include <vector>

#include "typeset/diagnostics.hpp"

// Checks run on a source before the typesetter sees it, for what the typst binary would
// otherwise do differently from this program's document world:
//  - an import or include of a package ("@namespace/name:version", or any text that
//    starts with "@") would make typst download it; it is refused here instead;
//  - datetime.today(offset: n) gives no date for a whole-number offset outside -25..25
//    (typst itself would answer with a date).
// Comments and escaped characters are skipped; everything else is looked at as written.
namespace velmoran::typeset {

inline constexpr int kMaxTodayOffsetHours = 25;

// How a package is refused, in the engine's words for a file that cannot be loaded.
inline constexpr std::string_view kPackageRefusedMessage = "failed to load file (External packages are not supported)";

// The diagnostics for `text`, the source at `path` in the document root; empty when
// nothing is refused.
std::vector<Diagnostic> check_markup(std::string_view path, std::string_view text);

}  // namespace velmoran::typeset
