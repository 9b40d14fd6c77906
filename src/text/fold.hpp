#pragma once
#include <string>
#include <string_view>

// Case folding for searches. SQLite's lower() and LIKE fold only A-Z, so a search
// for "MÜLLER" would miss "Müller"; this folds the letters a German practice
// meets (Latin-1 and Latin Extended-A, Greek, Cyrillic) to lower case, and ß and
// ẞ to "ss", so that "Strasse" finds "Straße". Other text passes unchanged;
// ill-formed bytes become U+FFFD.
namespace velmoran::text {

std::string search_fold(std::string_view text);

}  // namespace velmoran::text
