#include "commands/pdf/export_file.hpp"

#include <filesystem>
#include <system_error>

#include "host/atomic_file.hpp"
#include "host/paths.hpp"
#include "text/utf8.hpp"

namespace velmoran::commands::pdf {

namespace fs = std::filesystem;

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

  if (auto r = host::write_atomically(target, bytes); !r) return std::unexpected(from_io_error(r.error()));
  return path_text;
}

}  // namespace velmoran::commands::pdf
