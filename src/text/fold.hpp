#pragma once
#include <string>
#include <string_view>

// The one folding of every search and of the order of names, the same as the
// page's (ui/src/lib/search.ts): compatibility decomposition (NFKD), every
// combining mark dropped, lower case, and the letters without a decomposition
// by their base letters (ß as "ss", ł as "l", ø as "o", ı as "i", æ as "ae" …),
// so that "MULLER" finds "Müller" typed or pasted in either form and "Özlem"
// sorts among the O. Ill-formed bytes become U+FFFD. The cases both sides must
// fold alike are in tests/fixtures/search-fold.json.
namespace velmoran::text {

std::string search_fold(std::string_view text);

// A phone number as it is searched: folded, without spaces, dashes, slashes,
// dots and brackets, so that "0301234" finds "030 / 12-34" and the other way round.
std::string phone_fold(std::string_view text);

}  // namespace velmoran::text
