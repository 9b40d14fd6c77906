#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The typesetter's diagnostics: read from what the typst child writes to standard
// error, and written into error texts in the engine's own debug form.
namespace velmoran::typeset {

// A place in a source: the file's path inside the document root, the 1-based line
// and the 0-based character index within that line (as the engine counts them).
struct SourceSpan {
  std::string file;
  int line = 0;
  int column = 0;
  bool operator==(const SourceSpan&) const = default;
};

// One step of the call chain that led to an error ("error occurred in this call …").
struct TracePoint {
  std::string message;
  std::optional<SourceSpan> span;
  bool operator==(const TracePoint&) const = default;
};

struct Diagnostic {
  enum class Severity { Error, Warning };
  Severity severity = Severity::Error;
  std::optional<SourceSpan> span;  // absent for diagnostics that belong to no source
  std::string message;
  std::vector<TracePoint> trace;
  std::vector<std::string> hints;
  bool operator==(const Diagnostic&) const = default;
};

// Reads the engine's human-readable diagnostic output. A "help:" entry continues the
// trace of the diagnostic before it; source excerpts and progress lines are skipped.
std::vector<Diagnostic> parse_diagnostics(std::string_view text);

// "[" + entries joined by ", " + "]", each entry like
// SourceDiagnostic { severity: Error, span: main.typ:1:7, message: "…", trace: [], hints: [] }
std::string format_diagnostics(std::span<const Diagnostic> list);

}  // namespace velmoran::typeset
