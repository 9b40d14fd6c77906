#include "commands/pdf/export_file.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "db/query.hpp"
#include "host/atomic_file.hpp"
#include "host/fault_seam.hpp"
#include "host/paths.hpp"
#include "text/utf8.hpp"

namespace velmoran::commands::pdf {

namespace fs = std::filesystem;

namespace {
constexpr const char* kExportFolders[] = {"Rechnungen", "Mahnungen", "Dokumente", "Patientenakten"};

// `name` with "-2", "-3", … before its extension.
std::string numbered(std::string_view name, int n) {
  const auto dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return std::string(stem) + "-" + std::to_string(n) + std::string(ext);
}
// The key under which the store keeps which of its documents a file was exported for.
std::string owner_key(std::string_view folder, std::string_view name) {
  return "export_file:" + std::string(folder) + "/" + std::string(name);
}
}  // namespace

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

Result<std::string> write_export(db::DatabaseState& db, std::string_view folder, std::string_view file_name,
                                 std::string_view owner, std::span<const std::uint8_t> bytes) {
  auto docs = host::paths::documents_dir();
  if (!docs)
    return std::unexpected(
        AppError::path_resolution("Fehler beim Abrufen des Dokumenten-Verzeichnisses: " + docs.error()));
  auto made = host::paths::private_documents_dir(*docs, folder);
  if (!made) return std::unexpected(from_io_error(made.error()));
  const fs::path dir = *made;

  // A file of that name exported for another of the store's documents, or that
  // the store knows nothing of (exported before a restore, by another
  // installation or by hand), may be what a patient holds: it is never replaced,
  // and the export takes the first free numbered name. The store remembers which
  // document each file was exported for, so that the same document exported again
  // keeps its one file. The lock is held for the few file operations, so that two
  // exports never choose one name.
  return db.with_connection([&](db::PooledConnection& pc) -> Result<std::string> {
    // The folder's own lock for the same across processes: one with another data folder, and
    // so another store, exports into the same folder.
    const auto folder_held = host::FolderLock::take(dir, true);
    std::string name(file_name);
    for (int n = 2;; ++n) {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(dir / name, ec))) break;
      auto known = db::maybe_one<std::string>(
          pc.conn(), "SELECT value FROM app_settings WHERE key = ?", [](const db::Row& row) { return row.text(0); },
          owner_key(folder, name));
      if (!known) return std::unexpected(known.error());
      if (*known == owner) break;
      name = numbered(file_name, n);
    }
    const fs::path target = dir / name;
    const std::string path_text = target.string();
    if (!text::is_valid(path_text))
      return std::unexpected(AppError::path_resolution("Fehler beim Konvertieren des Pfads"));

    auto save = host::SafeSave::begin(target, {});
    host::FileStatus saved = save ? save->write(bytes) : host::FileStatus(std::unexpected(save.error()));
    host::stop_point("export-temporary-written");
    if (saved) saved = save->commit();
    if (!saved) return std::unexpected(from_io_error(saved.error()));
    if (auto r = db::execute(pc.conn(),
                             "INSERT INTO app_settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET "
                             "value = excluded.value, updated_at = CURRENT_TIMESTAMP",
                             owner_key(folder, name), std::string(owner));
        !r)
      return std::unexpected(r.error());
    return path_text;
  });
}

void remove_interrupted_exports() {
  auto docs = host::paths::documents_dir();
  if (!docs) return;
  for (const char* folder : kExportFolders) {
    std::error_code ec;
    const fs::path dir = *docs / "Velmoran" / folder;
    // While another process exports there, its temporary file is no leftover.
    const auto held = host::FolderLock::take(dir, false);
    if (!held) continue;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 5 && name.starts_with('.') && name.ends_with(".new") && entry.is_regular_file(ec))
        fs::remove(entry.path(), ec);
    }
  }
}

}  // namespace velmoran::commands::pdf
