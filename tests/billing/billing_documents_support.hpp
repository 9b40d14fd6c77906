#pragma once
// The billing tests that read typeset documents: the text of an exported PDF
// and the amounts printed in it.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace velmoran::test::billing {

// Sets environment variables (such as the harness's fixed "now",
// VELMORAN_TEST_NOW, and TZ) for the harness runs of one test.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [k, v] : vars) {
      names_.push_back(k);
      setenv(k, v, 1);
    }
    tzset();
  }
  ~ScopedEnv() {
    for (const char* k : names_) unsetenv(k);
    tzset();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<const char*> names_;
};

// The harness runs of one test see `instant` ("YYYY-MM-DDTHH:MM:SS") in Berlin as now.
inline ScopedEnv fixed_now(const char* instant) {
  return ScopedEnv{{"TZ", "Europe/Berlin"}, {"VELMORAN_TEST_NOW", instant}};
}

// pdftotext's reading of `pdf`: "-layout" keeps the lines, "-bbox" gives each word's box.
inline std::string pdf_text(const std::filesystem::path& pdf, const std::string& mode = "-layout") {
  return velmoran::testing::run_process({"/usr/bin/pdftotext", mode, pdf.string(), "-"}).out;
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

}  // namespace velmoran::test::billing
