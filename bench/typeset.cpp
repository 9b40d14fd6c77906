// compile_pdf and compile_svg_pages against a bare `typst compile` of the same file, for
// a one-page and a three-page invoice. Prints the median times and the two ratios.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "typeset/compile.hpp"

// The same markup goes to the library functions as a string and to a child typst process as
// main.typ in a temporary folder. For each invoice, median_ms times the four ways one after the
// other, and the medians are summed over both invoices before the two ratios are formed, so the
// slower invoice weighs more. A failed compile ends the program with status 1. The variable
// declared here passes this process's environment on to the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::duration<double, std::milli>;

// An odd number, so the median is one measured value: the eighth of fifteen, at index 7.
constexpr int kRuns = 15;

std::string invoice(int positions) {
  std::string m = R"(#set page(paper: "a4", margin: 2cm)
#set text(font: "Liberation Sans", size: 10pt, lang: "de")
*Dr. med. Beispiel* \
Praxis für Psychotherapie \
Hauptstraße 1 \
12345 Musterstadt \

#v(1cm)
Frau Erika Mustermann \
Nebenweg 7 \
54321 Anderswo \

#v(1cm)
= Rechnung 2025-0042
Rechnungsdatum: 15. Januar 2025

#table(columns: (auto, auto, 1fr, auto, auto, auto), stroke: 0.5pt,
  [*Datum*], [*GOÄ*], [*Leistung*], [*Faktor*], [*Einzel*], [*Betrag*],
)";
  // The day stays between 01 and 28, valid in any month: row 27 gets 28 and row 28 starts again at
  // 01.
  for (int i = 0; i < positions; ++i)
    m += fmt::format(
        "  [{:02}.01.2025], [870], [Verhaltenstherapie, Einzelbehandlung (50 Minuten)], [2.3], [40.22€], "
        "[92.50€],\n",
        1 + i % 28);
  // The bracket closes the table that the opening text left open. The total follows the fixed row
  // amount: 8 rows give 740.00, 95 give 8787.50.
  m += ")\n\n*Gesamtbetrag: " + fmt::format("{:.2f}", 92.5 * positions) + "€*\n\n";
  m += "Bitte überweisen Sie den Betrag innerhalb von 14 Tagen.\n\nIBAN: DE00 1234 5678 9012 3456 78\n";
  return m;
}

// Calls `run` sixteen times and times fifteen of them. It has no way to learn of a failure, so
// `run` must end the program itself.
double median_ms(const std::function<void()>& run) {
  run();  // warm the caches once
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(Ms(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The time measured around this includes starting the process and waiting for its end. typst
// chooses the format by the extension of `output`.
void bare_typst(const fs::path& dir, const std::string& output) {
  const std::string bin = VELMORAN_TYPST_BIN;
  std::vector<std::string> args = {
      bin, "compile", "--root", dir.string(), (dir / "main.typ").string(), (dir / output).string()};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay unchanged until the spawn; the
  // null pointer ends the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start typst\n");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code, so WIFEXITED is asked first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bare typst compile failed\n");
    std::exit(1);
  }
}

}  // namespace

int main() {
  namespace typeset = velmoran::typeset;
  std::string dir_name = (fs::temp_directory_path() / "velmoran-bench-typeset-XXXXXX").string();
  if (mkdtemp(dir_name.data()) == nullptr) return 1;
  const fs::path dir = dir_name;

  struct Doc {
    const char* name;
    std::string markup;
  };
  const std::vector<Doc> docs = {{"one-page invoice", invoice(8)}, {"three-page invoice", invoice(95)}};
  double ours_pdf = 0, bare_pdf = 0, ours_svg = 0, bare_svg = 0;
  for (const auto& doc : docs) {
    // This untimed compile shows the error text before any measuring starts, and its page count is
    // printed beside the name, where it can be checked against it.
    auto pages = typeset::compile_svg_pages(doc.markup);
    if (!pages) {
      std::fprintf(stderr, "%s\n", pages.error().details().c_str());
      return 1;
    }
    // Replaces the previous invoice, and is closed at the end of the statement, before typst reads
    // it.
    std::ofstream(dir / "main.typ") << doc.markup;
    const double a = median_ms([&] {
      if (!typeset::compile_pdf(doc.markup)) std::exit(1);
    });
    const double b = median_ms([&] { bare_typst(dir, "out.pdf"); });
    const double c = median_ms([&] {
      if (!typeset::compile_svg_pages(doc.markup)) std::exit(1);
    });
    // typst puts the page number in place of {n}, which it needs to write several pages as SVG.
    const double d = median_ms([&] { bare_typst(dir, "page-{n}.svg"); });
    fmt::print(
        "{} ({} {}): compile_pdf {:.1f} ms, typst compile pdf {:.1f} ms; compile_svg_pages {:.1f} ms, "
        "typst compile svg {:.1f} ms\n",
        doc.name, pages->size(), pages->size() == 1 ? "page" : "pages", a, b, c, d);
    // With medians of 20 and 40 ms against 30 and 50 ms, the ratio printed is 60 / 80 = 0.75.
    ours_pdf += a;
    bare_pdf += b;
    ours_svg += c;
    bare_svg += d;
  }
  fs::remove_all(dir);
  fmt::print("ratio compile_pdf / typst compile: {:.2f}\n", ours_pdf / bare_pdf);
  fmt::print("ratio compile_svg_pages / typst compile: {:.2f}\n", ours_svg / bare_svg);
  return 0;
}
