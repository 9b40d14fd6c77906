#pragma once
#include <expected>
#include <filesystem>
#include <string>

// Where the program keeps its files. Tests isolate themselves with HOME and XDG_*.
namespace velmoran::host::paths {

inline constexpr const char* kIdentifier = "com.example.velmoran";

// $XDG_DATA_HOME/com.example.velmoran (default ~/.local/share/com.example.velmoran).
std::expected<std::filesystem::path, std::string> app_data_dir();
// <app data>/logs
std::expected<std::filesystem::path, std::string> app_log_dir();
// $XDG_CACHE_HOME/com.example.velmoran (default ~/.cache/com.example.velmoran).
std::expected<std::filesystem::path, std::string> app_cache_dir();
// The user's XDG documents folder, else ~/Documents.
std::expected<std::filesystem::path, std::string> documents_dir();

// Creates `dir` and its missing parents with mode 0700.
std::expected<void, std::string> create_private_dir(const std::filesystem::path& dir);

}  // namespace velmoran::host::paths
