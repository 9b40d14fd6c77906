#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "typeset/compile.hpp"
#include "typeset/fill.hpp"
#include "typeset/rechnung.hpp"

// What the letter renderers share around filling: the logo as the file name the
// filler names and the virtual file the compiler reads, and the elapsed time of
// the log line.
namespace velmoran::typeset {

struct LogoInput {
  std::optional<std::string> file_name;  // none without a logo
  std::vector<VirtualFile> files;        // the logo's one file, or none
};

inline LogoInput logo_input(const std::optional<LogoFile>& logo) {
  LogoInput in;
  if (!logo) return in;
  in.file_name = logo_file_name(logo->extension);
  in.files.push_back(VirtualFile{*in.file_name, logo->bytes});
  return in;
}

inline std::int64_t elapsed_ms(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace velmoran::typeset
