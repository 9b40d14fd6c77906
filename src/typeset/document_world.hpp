#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/process.hpp"
#include "typeset/diagnostics.hpp"

// Everything one typst run may see: a private folder (mode 0700) with the main source
// as "root/main.typ" and the virtual files below "root", which is the run's --root, and
// the run's own empty cache and data folders. The folder is removed with the world.
namespace velmoran::typeset {

// The program's own folder for typesetting, <app cache>/typeset (0700; every file in
// it 0600). The filled sources and the output hold patient data in the clear, so they
// never go to the shared temporary folder.
std::expected<std::filesystem::path, std::string> typeset_dir();

// Removes from typeset_dir() what runs that could not clean up (a crash, a kill) left
// there: every run folder that no live run holds locked. Runs at start and before each
// compilation; the folders of runs still going, in this or another process, stay.
void remove_leftover_runs();

// The typst executable to run: "typst" beside the given folder's program when it is
// there and executable (an installed copy carries its own, a build folder a link to the
// one of deps/), else `built`, the copy the build was configured with.
std::filesystem::path typesetter_program(const std::filesystem::path& program_dir, const std::filesystem::path& built);
// The same for the running executable's folder. Only test builds know a configured copy
// (their test programs have none beside them); a release names no folder of the
// machine that built it and runs the one beside it alone.
std::filesystem::path typesetter_program();

class DocumentWorld {
 public:
  enum class Output { Pdf, Svg };

  // Makes the private folder and writes the main source into it.
  static std::expected<DocumentWorld, std::string> create(std::string_view main_text);

  DocumentWorld(DocumentWorld&& other) noexcept;
  DocumentWorld& operator=(DocumentWorld&&) = delete;
  ~DocumentWorld();

  // Writes a virtual file below the root, replacing an earlier one of the same path.
  // Paths are taken from the root ("/x" is "x"); one that leaves the root, or names
  // the main source, is left out (the engine refuses or ignores it anyway).
  std::expected<void, std::string> add_virtual_file(std::string_view path, std::span<const std::uint8_t> bytes);

  // Refusals found in the main source and in the virtual sources (".typ").
  std::vector<Diagnostic> check_sources() const;

  // Runs typst on the world with a fresh environment (TZ=UTC, no network).
  std::expected<host::ProcessResult, std::string> typeset(Output output, std::chrono::milliseconds time_limit) const;

  // The results of a successful run.
  std::expected<std::vector<std::uint8_t>, std::string> read_pdf() const;
  std::expected<std::vector<std::string>, std::string> read_svg_pages() const;

  const std::filesystem::path& root() const { return root_; }

 private:
  explicit DocumentWorld(std::filesystem::path base, int lock_fd, std::string main_text);

  std::filesystem::path base_;  // empty once moved from
  int lock_fd_ = -1;            // the run folder, opened and locked while the world lives
  std::filesystem::path root_;
  std::string main_text_;
  std::map<std::string, std::string> sources_;  // virtual .typ files as the engine decodes them
};

}  // namespace velmoran::typeset
