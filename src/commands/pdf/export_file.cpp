#include "commands/pdf/export_file.hpp"

#include <filesystem>
#include <system_error>

#include "host/atomic_file.hpp"
#include "host/fault_seam.hpp"
#include "host/paths.hpp"
#include "text/utf8.hpp"

namespace velmoran::commands::pdf {

namespace fs = std::filesystem;

namespace {
constexpr const char* kExportFolders[] = {"Rechnungen", "Mahnungen", "Dokumente", "Patientenakten"};
}

std::string sanitize_number_for_filename(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: its character got one "_" already
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(keep ? ch : '_');
  }
  return out;
}

Result<std::string> write_export(std::string_view folder, std::string_view file_name,
                                 std::span<const std::uint8_t> bytes) {
  auto docs = host::paths::documents_dir();
  if (!docs)
    return std::unexpected(
        AppError::path_resolution("Fehler beim Abrufen des Dokumenten-Verzeichnisses: " + docs.error()));
  auto made = host::paths::private_documents_dir(*docs, folder);
  if (!made) return std::unexpected(from_io_error(made.error()));
  const fs::path dir = *made;

  const fs::path target = dir / std::string(file_name);
  const std::string path_text = target.string();
  if (!text::is_valid(path_text))
    return std::unexpected(AppError::path_resolution("Fehler beim Konvertieren des Pfads"));

  auto save = host::SafeSave::begin(target, {});
  host::FileStatus saved = save ? save->write(bytes) : host::FileStatus(std::unexpected(save.error()));
  host::stop_point("export-temporary-written");
  if (saved) saved = save->commit();
  if (!saved) return std::unexpected(from_io_error(saved.error()));
  return path_text;
}

void remove_interrupted_exports() {
  auto docs = host::paths::documents_dir();
  if (!docs) return;
  for (const char* folder : kExportFolders) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(*docs / "Velmoran" / folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 5 && name.starts_with('.') && name.ends_with(".new") && entry.is_regular_file(ec))
        fs::remove(entry.path(), ec);
    }
  }
}

}  // namespace velmoran::commands::pdf
