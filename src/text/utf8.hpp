#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the rest of the program needs it. One strict decoder: overlong forms,
// surrogates and values beyond U+10FFFF are ill-formed, and a broken sequence is
// replaced by one U+FFFD per maximal subpart (the Unicode recommendation).
namespace velmoran::text {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Scalar {
  char32_t value = 0;    // U+FFFD when not valid
  std::size_t size = 0;  // bytes taken: the sequence, or the maximal ill-formed subpart (at least 1)
  bool valid = false;
};

// Decodes the sequence starting at `pos` (< text.size()).
Scalar decode_at(std::string_view text, std::size_t pos);

bool is_valid(std::string_view text);

// `text` with every maximal ill-formed subpart replaced by U+FFFD.
std::string repair(std::string_view text);

// Unicode White_Space, line breaks included.
bool is_white_space(char32_t c);

// Strips Unicode white space from both ends. Ill-formed bytes are never white space.
std::string_view trim(std::string_view text);

// True for text that is empty or Unicode white space only.
bool is_blank(std::string_view text);

// Number of scalar values of valid text.
std::size_t scalar_count(std::string_view text);

// The longest beginning of valid text of at most `max_bytes` bytes that ends on a scalar boundary.
std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes);

// The last `n` scalar values of valid text (all of it when shorter).
std::string_view last_scalars(std::string_view text, std::size_t n);

}  // namespace velmoran::text
