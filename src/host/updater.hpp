#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/atomic_file.hpp"
#include "host/semver.hpp"

// The self-update: a release feed over HTTPS, releases signed with minisign, and
// the new executable put in place of the running one.
namespace velmoran::host::updater {

// Fills the endpoint's placeholders ({{current_version}}, {{target}}, {{arch}}),
// plain or percent-encoded.
std::string fill_endpoint(std::string_view endpoint, std::string_view version, std::string_view target,
                          std::string_view arch);

// What a release feed announces.
struct Release {
  SemVer version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // base64 of the minisign signature file
  std::string platform;   // the "platforms" key it was read for, "<target>-<arch>"
  nlohmann::json raw;
};

// What the signature's trusted comment of a release must be: "velmoran", the
// offered version and the platform, e.g. "velmoran 1.4.0 linux-x86_64". It is
// signed with the file, so an older signed file cannot be offered as a newer one.
std::string release_comment(std::string_view version, std::string_view platform);

// Reads the feed's release JSON; the download is the `platform` entry of
// "platforms", else the top-level url and signature.
std::expected<Release, std::string> parse_release(const nlohmann::json& json, std::string_view platform);

struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;           // base64 of a minisign public-key file
  std::string current_version;  // of the running program
  std::string target = "linux";
  std::string arch = "x86_64";
  std::string user_agent;
  std::filesystem::path executable;  // the file an installation replaces
  std::filesystem::path ca_file;     // empty: the system's certificate authorities
  std::chrono::milliseconds timeout{30'000};
  // A download that has not finished by then ends, however steadily it trickles.
  std::chrono::milliseconds download_deadline{std::chrono::minutes(30)};
  std::size_t max_download = std::size_t{1} << 30;
};

struct CheckOptions {
  std::map<std::string, std::string> headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> target;  // replaces "<target>-<arch>" as the platform key
};

// The progress of one download: "Started" (the announced length, if any), one
// "Progress" per received chunk, "Finished".
struct Progress {
  virtual ~Progress() = default;
  virtual void started(std::optional<std::uint64_t> content_length) = 0;
  virtual void chunk(std::size_t length) = 0;
  virtual void finished() = 0;
};

class Updater {
 public:
  explicit Updater(Settings settings);

  const Settings& settings() const { return settings_; }

  // A newer release, or nothing when the feed has none (204, or not newer).
  std::expected<std::optional<Release>, std::string> check(const CheckOptions& options = {}) const;

  // Streams the release's file into a temporary file beside the executable and
  // checks its signature and trusted comment from that file; the file only when
  // both hold (otherwise it is gone). Memory stays small whatever the size.
  std::expected<SafeSave, std::string> download(const Release& release, Progress& progress) const;

  // Puts a verified download in place of the executable: mode 0755, flushed,
  // renamed over it. On failure the old file is untouched.
  std::expected<void, std::string> install(SafeSave& download) const;

 private:
  Settings settings_;
};

// Removes the temporary files of downloads and installations that a kill cut off
// beside `executable`. Runs at start.
void remove_interrupted_downloads(const std::filesystem::path& executable);

// The running executable's path (symbolic links resolved).
std::expected<std::filesystem::path, std::string> running_executable();

}  // namespace velmoran::host::updater
