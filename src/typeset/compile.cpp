/*
 * Compiles markup to PDF bytes or SVG pages by running Typst in a document world of its own. Both
 * public functions go through one template, which sets up the world, adds the virtual files,
 * checks the sources, runs the engine and sorts its outcome into errors or success. Only after a
 * clean run does the caller's `finish` read the output. Each failure carries a prefix for its
 * kind, and the world's root folder is replaced by "." in the engine's error texts.
 */
#include "typeset/compile.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "host/logging.hpp"
#include "typeset/diagnostics.hpp"
#include "typeset/document_world.hpp"
#include "typeset/markup_check.hpp"

namespace velmoran::typeset {

namespace {

constexpr std::string_view kCompileLog = "velmoran_lib::pdf";

AppError failure(std::string_view prefix, std::string_view text) {
  return AppError::pdf_generation(std::string(prefix) + std::string(text));
}

AppError failure(std::string_view prefix, std::span<const Diagnostic> list) {
  return failure(prefix, format_diagnostics(list));
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop would never end.
  if (from.empty()) return;
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // replaced again.
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// The engine names files by their path on disk; its root is shown as ".", the folder
// the document's paths are taken from.
void hide_root(Diagnostic& d, const std::string& root) {
  replace_all(d.message, root, ".");
  for (auto& h : d.hints) replace_all(h, root, ".");
  for (auto& t : d.trace) replace_all(t.message, root, ".");
}

// A package that escaped the source check (a computed package name) reaches the engine, which
// cannot download it without a network; it is refused with the same text.
bool is_package_failure(std::string_view message) {
  // Goes by the opening words of the engine's messages; a failure worded differently keeps its own
  // text.
  return message.starts_with("failed to download package") || message.starts_with("package not found") ||
         message.starts_with("failed to load package") || message.starts_with("package specification");
}

// Runs one compilation; `finish` reads the output of a successful run.
template <class T, class Finish>
Result<T> compile(std::string_view markup, std::span<const VirtualFile> files, DocumentWorld::Output output,
                  const CompileOptions& options, Finish&& finish) {
  auto world = DocumentWorld::create(markup);
  // No root is known yet, so this error is passed on as it is.
  if (!world) return std::unexpected(failure(kCompileErrorPrefix, world.error()));
  const std::string root = world->root().string();
  for (const VirtualFile& f : files) {
    // The first file that cannot be added ends the compilation before the engine starts.
    if (auto added = world->add_virtual_file(f.path, f.bytes); !added) {
      std::string text = added.error();
      replace_all(text, root, ".");
      return std::unexpected(failure(kCompileErrorPrefix, text));
    }
  }
  // Runs after all files are in place and before the engine, so a refused source is never typeset.
  if (auto refused = world->check_sources(); !refused.empty())
    return std::unexpected(failure(kCompileErrorPrefix, refused));

  auto run = world->typeset(output, options.time_limit);
  if (!run) {
    log::errorf(kCompileLog, "Typst could not be started: {}", run.error());
    return std::unexpected(failure(kCompileErrorPrefix, "Typst konnte nicht gestartet werden: " + run.error()));
  }
  // Tested before the diagnostics, so whatever an aborted run had already written is not reported.
  // The format drops trailing zeros: 1.5 s shows as "1.5" and 30 s as "30".
  if (run->timed_out) {
    return std::unexpected(
        failure(kCompileErrorPrefix, fmt::format("Abgebrochen nach {:g} s (Zeitlimit überschritten)",
                                                 std::chrono::duration<double>(options.time_limit).count())));
  }

  std::vector<Diagnostic> errors;
  for (Diagnostic& d : parse_diagnostics(run->err)) {
    if (d.severity != Diagnostic::Severity::Error) continue;  // warnings are dropped
    hide_root(d, root);
    // Only the message is exchanged; the place and the hints of the diagnostic stay.
    if (is_package_failure(d.message)) d.message = kPackageRefusedMessage;
    errors.push_back(std::move(d));
  }
  // Reported errors count whatever the exit code says.
  if (!errors.empty()) {
    // It is an export failure only if each error has no place in the source and begins with the
    // PDF writer's words. A single ordinary error among them makes the whole a compile failure.
    // The list is not empty here, so `all_of` cannot hold vacuously.
    const bool export_failed =
        output == DocumentWorld::Output::Pdf && std::all_of(errors.begin(), errors.end(), [](const Diagnostic& d) {
          return !d.span && d.message.starts_with("failed to write PDF");
        });
    return std::unexpected(failure(export_failed ? kExportErrorPrefix : kCompileErrorPrefix, errors));
  }
  // The engine failed without a readable diagnostic, for instance because it was killed. Its raw
  // output goes into the returned error, cut to 2000 bytes, while the log gets only the signal or
  // exit code.
  if (!run->succeeded()) {
    std::string err = run->err;
    replace_all(err, root, ".");
    const std::string how =
        run->signal != 0 ? fmt::format("Signal {}", run->signal) : fmt::format("Exit-Code {}", run->exit_code);
    log::errorf(kCompileLog, "Typst ended without a result ({})", how);
    return std::unexpected(
        failure(kCompileErrorPrefix, fmt::format("Typst wurde unerwartet beendet ({}): {}", how, err.substr(0, 2000))));
  }
  // The output is read while `world` still exists; `finish` has to return data of its own.
  return finish(*world);
}

}  // namespace

Result<std::vector<std::uint8_t>> compile_pdf(std::string_view markup, std::span<const VirtualFile> files,
                                              const CompileOptions& options) {
  return compile<std::vector<std::uint8_t>>(
      markup, files, DocumentWorld::Output::Pdf, options,
      [](const DocumentWorld& world) -> Result<std::vector<std::uint8_t>> {
        auto pdf = world.read_pdf();
        if (!pdf) {
          // A read failure is wrapped as a diagnostic without a place, so it is formatted like the
          // engine's own errors.
          const Diagnostic d{Diagnostic::Severity::Error, std::nullopt, pdf.error(), {}, {}};
          return std::unexpected(failure(kExportErrorPrefix, std::span(&d, 1)));
        }
        // Moved out of the local result, which spares a copy of the whole PDF.
        return std::move(*pdf);
      });
}

Result<std::vector<std::string>> compile_svg_pages(std::string_view markup, std::span<const VirtualFile> files,
                                                   const CompileOptions& options) {
  return compile<std::vector<std::string>>(markup, files, DocumentWorld::Output::Svg, options,
                                           [](const DocumentWorld& world) -> Result<std::vector<std::string>> {
                                             auto pages = world.read_svg_pages();
                                             // Unlike the PDF path, a failure to read the pages is
                                             // reported under the compile prefix.
                                             if (!pages)
                                               return std::unexpected(failure(kCompileErrorPrefix, pages.error()));
                                             return std::move(*pages);
                                           });
}

}  // namespace velmoran::typeset
