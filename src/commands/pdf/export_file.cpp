#include "commands/pdf/export_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "host/paths.hpp"
#include "json/dump.hpp"

namespace velmoran::commands::pdf {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_io_error(last_error()));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return std::unexpected(from_io_error(last_error()));
  return {};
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
  if (json::valid_utf8(path_text) != path_text) return std::unexpected(AppError::path_resolution("Fehler beim Konvertieren des Pfads"));

  std::string temp = (dir / ("." + std::string(file_name) + ".tmp-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(from_io_error(last_error()));
  Status written = write_all(fd, bytes);
  if (::close(fd) != 0 && written) written = std::unexpected(from_io_error(last_error()));
  if (written && ::rename(temp.c_str(), path_text.c_str()) != 0) written = std::unexpected(from_io_error(last_error()));
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(written.error());
  }
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return path_text;
}

}  // namespace velmoran::commands::pdf
