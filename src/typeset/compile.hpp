#pragma once
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"

// Typesetting of filled Typst markup into PDF bytes or SVG pages. Every call runs the
// typst binary once, in a private folder that holds only the main source and the
// virtual files, and shares nothing with any other call.
namespace velmoran::typeset {

// A file handed to the typesetter from memory, under a path inside the document root
// (the practice logo is "praxis_logo." plus its file extension). A later file with the
// same path replaces an earlier one; nothing else than these files can be read.
struct VirtualFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

inline constexpr std::chrono::milliseconds kDefaultTimeLimit{60'000};

struct CompileOptions {
  // A compilation still running at this limit is stopped and fails.
  std::chrono::milliseconds time_limit = kDefaultTimeLimit;
};

inline constexpr std::string_view kCompileErrorPrefix = "Fehler beim Kompilieren des Typst-Dokuments: ";
inline constexpr std::string_view kExportErrorPrefix = "Fehler beim Exportieren der PDF: ";

// The PDF of `markup`, or PdfGeneration with one of the two prefixes and the engine's
// error diagnostics in list form. Warnings are dropped.
Result<std::vector<std::uint8_t>> compile_pdf(std::string_view markup, std::span<const VirtualFile> files = {},
                                              const CompileOptions& options = {});

// One SVG text per page, in page order, or PdfGeneration as above.
Result<std::vector<std::string>> compile_svg_pages(std::string_view markup, std::span<const VirtualFile> files = {},
                                                   const CompileOptions& options = {});

}  // namespace velmoran::typeset
