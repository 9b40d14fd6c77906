/*
 * Turns the typst child's standard error text into Diagnostic values and writes such values back
 * as debug text. parse_diagnostics goes line by line: a header line opens a diagnostic or a trace
 * point, and the location lines after it fill in what was opened last. format_diagnostics prints a
 * list of diagnostics with their trace and hints. Both work on their arguments alone and keep no
 * state between calls.
 */
#include "typeset/diagnostics.hpp"

#include <charconv>

#include <fmt/format.h>

#include "text/quote.hpp"

namespace velmoran::typeset {

namespace {

constexpr std::string_view kLocationMark = "\u250c\u2500 ";  // "┌─ " before file:line:col

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The whole text must be one number: "12" gives 12, while "", "12x" and a value too large for int
// give nothing.
std::optional<int> to_int(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// "path:line:col", read from the right so that a path may hold colons.
std::optional<SourceSpan> parse_span(std::string_view s) {
  const auto c2 = s.rfind(':');
  if (c2 == std::string_view::npos || c2 == 0) return std::nullopt;
  const auto c1 = s.rfind(':', c2 - 1);
  if (c1 == std::string_view::npos || c1 == 0) return std::nullopt;
  auto line = to_int(s.substr(c1 + 1, c2 - c1 - 1));
  auto col = to_int(s.substr(c2 + 1));
  if (!line || !col) return std::nullopt;
  return SourceSpan{std::string(s.substr(0, c1)), *line, *col};
}

std::string span_text(const std::optional<SourceSpan>& span) {
  if (!span) return "detached";
  return fmt::format("{}:{}:{}", span->file, span->line, span->column);
}

template <class T, class F>
std::string list(const std::vector<T>& items, F&& one) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += one(items[i]);
  }
  return out + "]";
}

}  // namespace

std::vector<Diagnostic> parse_diagnostics(std::string_view text) {
  std::vector<Diagnostic> out;
  // Where the next location line belongs: the newest diagnostic or its newest trace point.
  std::optional<SourceSpan>* pending_span = nullptr;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    auto header = [&](std::string_view word) {
      // The prefix is cut only on a match, so a failed try leaves the line whole for the next
      // branch. "error: a: b" yields the message "a: b".
      const bool match = line.starts_with(word) && line.substr(word.size()).starts_with(": ");
      if (match) line.remove_prefix(word.size() + 2);
      return match;
    };
    if (header("error") || header("bug")) {
      out.push_back({Diagnostic::Severity::Error, std::nullopt, std::string(line), {}, {}});
      // The pointer aims into the vector, which may move its elements on push_back, so it is set
      // anew after each push.
      pending_span = &out.back().span;
    } else if (header("warning")) {
      out.push_back({Diagnostic::Severity::Warning, std::nullopt, std::string(line), {}, {}});
      pending_span = &out.back().span;
    } else if (header("help")) {
      if (out.empty()) continue;
      out.back().trace.push_back({std::string(line), std::nullopt});
      pending_span = &out.back().trace.back().span;
    } else if (const auto rest = trim_start(line); rest.starts_with(kLocationMark)) {
      // The first readable location wins; later ones for the same entry do not overwrite it.
      if (pending_span != nullptr && !*pending_span) *pending_span = parse_span(rest.substr(kLocationMark.size()));
    } else if (rest.starts_with("= ") && !out.empty()) {
      // Hints go to the diagnostic itself, even when a trace point was opened last.
      std::string_view note = rest.substr(2);
      if (note.starts_with("hint: ")) note.remove_prefix(6);
      out.back().hints.emplace_back(note);
    }
  }
  return out;
}

std::string format_diagnostics(std::span<const Diagnostic> diagnostics) {
  std::string out = "[";
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const Diagnostic& d = diagnostics[i];
    if (i > 0) out += ", ";
    out += fmt::format("SourceDiagnostic {{ severity: {}, span: {}, message: {}, trace: {}, hints: {} }}",
                       d.severity == Diagnostic::Severity::Error ? "Error" : "Warning", span_text(d.span),
                       text::debug_quoted(d.message),
                       list(d.trace,
                            [](const TracePoint& t) {
                              return fmt::format("Spanned {{ v: {}, span: {} }}", text::debug_quoted(t.message),
                                                 span_text(t.span));
                            }),
                       list(d.hints, [](const std::string& h) { return text::debug_quoted(h); }));
  }
  return out + "]";
}

}  // namespace velmoran::typeset
