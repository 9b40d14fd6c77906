#pragma once
// The invoice tests that read typeset documents: the text of an exported PDF
// and the amounts printed in it.
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "helpers/fixed_now.hpp"
#include "helpers/process.hpp"

namespace velmoran::test::rechnungen {

using velmoran::test::fixed_now;
using velmoran::test::ScopedEnv;

// pdftotext's reading of `pdf`: "-layout" keeps the lines, "-bbox" gives each word's box.
inline std::string pdf_text(const std::filesystem::path& pdf, const std::string& mode = "-layout") {
  return velmoran::test::run_process({"/usr/bin/pdftotext", mode, pdf.string(), "-"}).out;
}

// Every amount printed with `unit` ("€" right after the number, or " EUR"), in
// cents and in reading order; the typesetter prints a minus sign as U+2212.
inline std::vector<std::int64_t> printed_cents(const std::string& text, const std::string& unit) {
  const std::regex amount("(\xE2\x88\x92|-)?([0-9]+)\\.([0-9]{2})" + unit);
  std::vector<std::int64_t> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), amount); it != std::sregex_iterator(); ++it) {
    const std::int64_t c = std::stoll((*it)[2]) * 100 + std::stoll((*it)[3]);
    out.push_back((*it)[1].matched ? -c : c);
  }
  return out;
}

}  // namespace velmoran::test::rechnungen
