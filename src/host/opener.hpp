#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmoran::host {

// Opening links, files and folders with the system.
class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
  // Shows the items in the file manager, selected where it can.
  virtual std::expected<void, std::string> reveal(const std::vector<std::filesystem::path>& paths) = 0;
};

// The desktop's opener (GIO default handlers; the file manager over D-Bus).
std::unique_ptr<SystemOpener> make_desktop_opener();

}  // namespace velmoran::host
