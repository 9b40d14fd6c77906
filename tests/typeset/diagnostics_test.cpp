// Reading the engine's diagnostics and the checks made before it runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "typeset/diagnostics.hpp"
#include "typeset/markup_check.hpp"

namespace velmoran::typeset {
namespace {

// As typst 0.10 writes it (--diagnostic-format human, no terminal).
constexpr std::string_view kEngineOutput = R"(downloading @preview/example:0.1.0
warning: no text within stars
   ┌─ main.typ:13:0
   │
13 │ **
   │ ^^
   │
   = hint: using multiple consecutive stars (e.g. **) has no additional effect

error: cannot add integer and string
   ┌─ vorlagen/teil.typ:14:12
   │
14 │ #let g(y) = y + "s \"x\""
   │             ^^^^^^^

help: error occurred in this call of function `g`
   ┌─ main.typ:15:12
   │
15 │ error: not a header, a source line
   │             ^^^^

help: error occurred in this call of function `f`
   ┌─ main.typ:16:1
   │
16 │ #f(1)
   │  ^^^^

error: failed to write PDF file (No space left on device (os error 28)).
)";

TEST(Diagnostics, ReadsEntriesTracesAndHints) {
  // The sample also holds lines that must not start an entry: a download notice, and a quoted
  // source line that reads "error: not a header" behind its line number.
  const auto list = parse_diagnostics(kEngineOutput);
  using S = Diagnostic::Severity;
  // Each help block joins the error before it as a trace step, in the order printed, so the call
  // of g comes before the call of f. The hint line goes to the warning above it, and the last
  // error has no location and so no span.
  const std::vector<Diagnostic> expected = {
      {S::Warning,
       SourceSpan{"main.typ", 13, 0},
       "no text within stars",
       {},
       {"using multiple consecutive stars (e.g. **) has no additional effect"}},
      {S::Error,
       SourceSpan{"vorlagen/teil.typ", 14, 12},
       "cannot add integer and string",
       {{"error occurred in this call of function `g`", SourceSpan{"main.typ", 15, 12}},
        {"error occurred in this call of function `f`", SourceSpan{"main.typ", 16, 1}}},
       {}},
      {S::Error, std::nullopt, "failed to write PDF file (No space left on device (os error 28)).", {}, {}},
  };
  // Stops on a different length, since the loop indexes both lists.
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], expected[i]) << i;
}

TEST(Diagnostics, ListFormEscapesLikeTheEngine) {
  const std::vector<Diagnostic> list = {
      {Diagnostic::Severity::Error,
       SourceSpan{"main.typ", 2, 4},
       "unexpected \"quote\" \\ here\n",
       {},
       {"erster Hinweis", "zweiter"}},
      {Diagnostic::Severity::Error, std::nullopt, "no span", {{"call of `f`", std::nullopt}}, {}},
  };
  // Quotes, backslashes and the newline come out as escapes, while backticks stay as they are. An
  // absent span is written as detached, for the entry as well as for its trace.
  EXPECT_EQ(
      format_diagnostics(list),
      "[SourceDiagnostic { severity: Error, span: main.typ:2:4, message: \"unexpected \\\"quote\\\" \\\\ here\\n\", "
      "trace: [], hints: [\"erster Hinweis\", \"zweiter\"] }, "
      "SourceDiagnostic { severity: Error, span: detached, message: \"no span\", "
      "trace: [Spanned { v: \"call of `f`\", span: detached }], hints: [] }]");
  // No diagnostics still give a pair of brackets.
  EXPECT_EQ(format_diagnostics({}), "[]");
}

TEST(MarkupCheck, RefusesPackagesAndFarOffsetsOnly) {
  // An empty found list means that the text must pass without a refusal.
  struct Case {
    std::string text;
    std::vector<std::string> found;  // "line:column message" of each refusal
  };
  // A package refusal points at the opening quote of the name, not at the keyword. "#import "
  // fills columns 0 to 7, which gives 1:8; with a comment in between, as in the Grüße case, the
  // quote moves to column 20.
  const std::string pkg = std::string(kPackageRefusedMessage);
  // A date refusal points at the word today, column 10 in "#datetime.today".
  const std::string no_date = "unable to get the current date";
  // Comments and escaped text hide an import, but the two slashes in a web address open no
  // comment, so the import after it is found. Only literal offsets are judged: 26 and "- 26" are
  // refused, 25 passes, and a number too long for an integer type is refused as well. Sums and
  // variables pass here.
  const std::vector<Case> cases = {
      {"#import \"@preview/example:0.1.0\": *", {"1:8 " + pkg}},
      {"#{\n  import  \"@local/x:1.0.0\"\n}", {"2:10 " + pkg}},
      {"Grüße\n#include /* Kopf */ \"@x\"", {"2:20 " + pkg}},
      {"#import \"vorlage.typ\": *\n#image(\"@preview/x.png\")", {}},
      {"// #import \"@preview/example:0.1.0\"\n/* #import \"@preview/x:1.0.0\" /* verschachtelt */ */", {}},
      {"\\#import \"\\@preview/example:0.1.0\"", {}},  // escaped data text
      {"Siehe https://example.org/ #import \"@x\"", {"1:35 " + pkg}},
      {"#datetime.today(offset: 26)\n#datetime.today(offset: - 26)", {"1:10 " + no_date, "2:10 " + no_date}},
      {"#datetime.today(offset: 99999999999999999999999)", {"1:10 " + no_date}},
      {"#datetime.today(offset: 25) #datetime.today(offset: -25) #datetime.today()", {}},
      {"#datetime.today(offset: 20 + 6) #datetime.today(offset: n)", {}},  // left to the engine
      {"#let d = datetime.today(\n  offset: /* weit */ 30,\n)", {"1:18 " + no_date}},
      {"#f(today: 1, offset: 30) #mytoday(offset: 30)", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    for (const auto& d : check_markup("main.typ", c.text)) {
      // Must hold before the span is read below.
      ASSERT_TRUE(d.span.has_value());
      EXPECT_EQ(d.span->file, "main.typ");
      found.push_back(std::to_string(d.span->line) + ":" + std::to_string(d.span->column) + " " + d.message);
    }
    // Compares the whole list, so a refusal too many, one missing or a different order fails.
    EXPECT_EQ(found, c.found) << c.text;
  }
}

}  // namespace
}  // namespace velmoran::typeset
