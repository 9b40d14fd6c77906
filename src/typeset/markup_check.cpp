/*
 * Walks once through a Typst source and collects an error for each package import and each call of
 * today with a literal offset out of range. Scanner::run steps over escapes and comments and hands
 * each word to identifier, which looks ahead at what follows but moves the scan only past the word
 * itself. Code nested in an argument list is therefore still visited by the main loop. Positions
 * are byte offsets throughout; only report turns them into line and column.
 */
#include "typeset/markup_check.hpp"

#include <charconv>
#include <cstdint>
#include <string>

namespace velmoran::typeset {

namespace {

constexpr std::string_view kNoDate = "unable to get the current date";  // the engine's own text

// Every byte of a non-ASCII character counts as a letter, so "ätoday" is one word and does not
// match "today".
bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
// Typst allows hyphens inside identifiers, so "today-x" is a different word from "today".
bool is_ident_char(unsigned char c) { return is_ident_start(c) || (c >= '0' && c <= '9') || c == '-'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Keeps only views of path and text, so both must outlive the scanner. It is good for one run,
// since run moves the findings out.
class Scanner {
 public:
  Scanner(std::string_view path, std::string_view text) : path_(path), t_(text) {}

  std::vector<Diagnostic> run() {
    std::size_t i = 0;
    while (i < t_.size()) {
      const char c = t_[i];
      if (c == '\\') {
        // This can step beyond the end when the text closes with a backslash; the loop condition
        // copes with that.
        i += 2;                                                                   // an escaped character starts nothing
      } else if (c == '/' && at(i + 1) == '/' && (i == 0 || t_[i - 1] != ':')) {  // not "https://"
        i = skip_comment(i);
      } else if (c == '/' && at(i + 1) == '*') {
        i = skip_comment(i);
      } else if (is_ident_start(static_cast<unsigned char>(c)) &&
                 (i == 0 || !is_ident_char(static_cast<unsigned char>(t_[i - 1])))) {
        i = identifier(i);
      } else {
        ++i;
      }
    }
    return std::move(found_);
  }

 private:
  // Reading past the end gives a zero character, which lets the callers look ahead without
  // checking bounds.
  char at(std::size_t i) const { return i < t_.size() ? t_[i] : '\0'; }

  // Skips the comment starting at i ("//" to the line end, "/*" nested to "*/").
  std::size_t skip_comment(std::size_t i) const {
    if (at(i + 1) == '/') {
      // The result is the position of the line break itself, which the caller then handles as
      // ordinary white space.
      const auto nl = t_.find('\n', i);
      return nl == std::string_view::npos ? t_.size() : nl;
    }
    int depth = 0;
    while (i < t_.size()) {
      if (t_[i] == '/' && at(i + 1) == '*') {
        ++depth;
        i += 2;
      } else if (t_[i] == '*' && at(i + 1) == '/') {
        i += 2;
        if (--depth == 0) return i;
      } else {
        ++i;
      }
    }
    return i;
  }

  std::size_t skip_trivia(std::size_t i) const {
    while (i < t_.size()) {
      if (is_space(t_[i])) {
        ++i;
      } else if (t_[i] == '/' && (at(i + 1) == '/' || at(i + 1) == '*')) {
        i = skip_comment(i);
      } else {
        break;
      }
    }
    return i;
  }

  // Returns the position behind the closing quote. An unclosed string gives the end of the text,
  // or one more if it closes with a backslash, so callers must compare with "<".
  std::size_t skip_string(std::size_t i) const {  // i at the opening quote
    for (++i; i < t_.size(); ++i) {
      if (t_[i] == '\\') {
        ++i;
      } else if (t_[i] == '"') {
        return i + 1;
      }
    }
    return i;
  }

  std::size_t identifier(std::size_t start) {
    std::size_t end = start;
    while (end < t_.size() && is_ident_char(static_cast<unsigned char>(t_[end]))) ++end;
    const std::string_view word = t_.substr(start, end - start);
    // After a dot, "import" and "include" are field names and not keywords. "today" is not
    // excluded this way because it is normally written datetime.today.
    const bool field = start > 0 && t_[start - 1] == '.';
    if (!field && (word == "import" || word == "include")) {
      const std::size_t j = skip_trivia(end);
      if (at(j) == '"' && at(j + 1) == '@') report(j, kPackageRefusedMessage);
    } else if (word == "today") {
      const std::size_t j = skip_trivia(end);
      if (at(j) == '(' && offset_out_of_range(j + 1)) report(start, kNoDate);
    }
    return end;
  }

  // Looks through the argument list that starts at i for "offset: <whole number>".
  // Offsets given as any other expression are left to the engine.
  bool offset_out_of_range(std::size_t i) const {
    // The opening parenthesis is already behind i. Only a name at depth 1 is an argument of this
    // call; an offset inside a nested call or block belongs to that one. Strings and comments are
    // skipped as a whole so that brackets in them do not change the depth.
    int depth = 1;
    while (i < t_.size() && depth > 0) {
      const char c = t_[i];
      if (c == '"') {
        i = skip_string(i);
      } else if (c == '/' && (at(i + 1) == '/' || at(i + 1) == '*')) {
        i = skip_comment(i);
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
        ++i;
      } else if (c == ')' || c == ']' || c == '}') {
        --depth;
        ++i;
      } else if (depth == 1 && is_ident_start(static_cast<unsigned char>(c)) &&
                 !is_ident_char(static_cast<unsigned char>(at(i - 1)))) {
        std::size_t end = i;
        while (end < t_.size() && is_ident_char(static_cast<unsigned char>(t_[end]))) ++end;
        if (t_.substr(i, end - i) == "offset") {
          std::size_t j = skip_trivia(end);
          if (at(j) == ':') return literal_out_of_range(skip_trivia(j + 1));
        }
        i = end;
      } else {
        ++i;
      }
    }
    return false;
  }

  bool literal_out_of_range(std::size_t i) const {
    bool negative = false;
    if (at(i) == '-' || at(i) == '+') {
      negative = at(i) == '-';
      i = skip_trivia(i + 1);
    }
    const std::size_t digits = i;
    while (at(i) >= '0' && at(i) <= '9') ++i;
    if (i == digits) return false;
    const std::size_t after = skip_trivia(i);
    // "30 - 10" and "30.5" both stop here, since neither a comma nor a closing parenthesis follows
    // the first digits.
    if (at(after) != ',' && at(after) != ')') return false;  // an expression, not a literal
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(t_.data() + digits, t_.data() + i, v);
    // The range holds nothing but digits, so the conversion can fail only by overflowing 64 bits.
    if (ec != std::errc() || p != t_.data() + i) return true;  // beyond any offset
    // The value was parsed without its sign and is not negative, so the negation cannot overflow:
    // "-26" becomes -26 and is out of range, "-25" is still in.
    if (negative) v = -v;
    return v < -kMaxTodayOffsetHours || v > kMaxTodayOffsetHours;
  }

  void report(std::size_t pos, std::string_view message) {
    // Lines count from 1 and columns from 0. The position is recounted from the start of the text
    // for each finding.
    SourceSpan span{std::string(path_), 1, 0};
    for (std::size_t k = 0; k < pos; ++k) {
      const auto b = static_cast<unsigned char>(t_[k]);
      if (b == '\n') {
        ++span.line;
        span.column = 0;
      } else if ((b & 0xC0) != 0x80) {
        ++span.column;  // count characters, not bytes
      }
    }
    found_.push_back({Diagnostic::Severity::Error, std::move(span), std::string(message), {}, {}});
  }

  std::string_view path_;
  std::string_view t_;
  std::vector<Diagnostic> found_;
};

}  // namespace

std::vector<Diagnostic> check_markup(std::string_view path, std::string_view text) { return Scanner(path, text).run(); }

}  // namespace velmoran::typeset
