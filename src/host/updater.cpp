#include "host/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "host/atomic_file.hpp"
#include "host/logging.hpp"
#include "host/minisign.hpp"

namespace velmoran::host::updater {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "velmoran_lib::host::updater";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One GET over HTTPS only (redirects too), never through a proxy for loopback.
class Request {
 public:
  Request(const Settings& s, const std::string& url, std::string_view accept,
          const std::map<std::string, std::string>& headers) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_.reset(curl_easy_init());
    if (!curl_) return;
    CURL* c = curl_.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(c, CURLOPT_USERAGENT, s.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.timeout.count()));
    if (!s.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.ca_file.c_str());
    std::string accept_header = "Accept: " + std::string(accept);
    curl_slist* list = curl_slist_append(nullptr, accept_header.c_str());
    for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    headers_.reset(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Request::on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  }

  CURL* handle() { return curl_.get(); }

  // Runs the request; `on_chunk` sees every piece of the body and may stop it by
  // returning false. Returns the HTTP status.
  std::expected<long, std::string> perform(std::function<bool(std::string_view)> on_chunk) {
    if (!curl_) return std::unexpected(std::string("cannot start an HTTP request"));
    on_chunk_ = std::move(on_chunk);
    const CURLcode rc = curl_easy_perform(curl_.get());
    if (rc != CURLE_OK) return std::unexpected(stop_reason_.empty() ? std::string(curl_easy_strerror(rc)) : stop_reason_);
    long status = 0;
    curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  void stop_because(std::string reason) { stop_reason_ = std::move(reason); }

 private:
  static size_t on_data(char* data, size_t size, size_t n, void* self) {
    auto* r = static_cast<Request*>(self);
    return r->on_chunk_(std::string_view(data, size * n)) ? size * n : 0;
  }

  std::unique_ptr<CURL, CurlDeleter> curl_;
  std::unique_ptr<curl_slist, SlistDeleter> headers_;
  std::function<bool(std::string_view)> on_chunk_;
  std::string stop_reason_;
};

std::string errno_text(int e) { return std::strerror(e); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, std::string_view version, std::string_view target,
                          std::string_view arch) {
  std::string url(endpoint);
  for (const auto& [name, value] : {std::pair{"current_version", version}, {"target", target}, {"arch", arch}}) {
    replace_all(url, "{{" + std::string(name) + "}}", value);
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  return url;
}

std::expected<Release, std::string> parse_release(const nlohmann::json& json, std::string_view platform) {
  if (!json.is_object()) return std::unexpected(std::string("the release is not a JSON object"));
  Release r;
  r.raw = json;
  if (!json.contains("version") || !json["version"].is_string())
    return std::unexpected(std::string("the release has no version"));
  r.version_text = json["version"].get<std::string>();
  try {
    r.version = parse_semver(r.version_text);
  } catch (const std::invalid_argument& e) {
    return std::unexpected("the release's " + std::string(e.what()));
  }
  auto optional_text = [&](const char* key) -> std::expected<std::optional<std::string>, std::string> {
    if (!json.contains(key) || json[key].is_null()) return std::nullopt;
    if (!json[key].is_string()) return std::unexpected("the release's " + std::string(key) + " is not a text");
    return json[key].get<std::string>();
  };
  auto notes = optional_text("notes");
  if (!notes) return std::unexpected(notes.error());
  r.notes = *notes;
  auto date = optional_text("pub_date");
  if (!date) return std::unexpected(date.error());
  r.pub_date = *date;

  auto take = [&](const nlohmann::json& entry) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature") ||
        !entry["signature"].is_string())
      return false;
    r.url = entry["url"].get<std::string>();
    r.signature = entry["signature"].get<std::string>();
    return true;
  };
  const std::string key(platform);
  const bool from_platform =
      json.contains("platforms") && json["platforms"].is_object() && json["platforms"].contains(key) &&
      take(json["platforms"][key]);
  if (!from_platform && !take(json))
    return std::unexpected("the release has no download for the platform " + key);
  return r;
}

Updater::Updater(Settings settings) : settings_(std::move(settings)) {}

std::expected<std::optional<Release>, std::string> Updater::check(const CheckOptions& options) const {
  const SemVer current = parse_semver(settings_.current_version);
  const std::string platform = options.target.value_or(settings_.target + "-" + settings_.arch);
  Settings s = settings_;
  if (options.timeout) s.timeout = *options.timeout;
  std::string last_error = "no update endpoint is configured";
  for (const auto& endpoint : settings_.endpoints) {
    const std::string url = fill_endpoint(endpoint, settings_.current_version, settings_.target, settings_.arch);
    if (!is_https(url)) {
      last_error = "the update endpoint must use https: " + url;
      log::warn(kTarget, last_error);
      continue;
    }
    Request req(s, url, "application/json", options.headers);
    curl_easy_setopt(req.handle(), CURLOPT_TIMEOUT_MS, static_cast<long>(s.timeout.count()));
    std::string body;
    constexpr std::size_t kMaxFeed = 1 << 20;
    auto status = req.perform([&](std::string_view chunk) {
      if (body.size() + chunk.size() > kMaxFeed) {
        req.stop_because("the release JSON is too large");
        return false;
      }
      body.append(chunk);
      return true;
    });
    if (!status) {
      last_error = "the update check failed: " + status.error();
      log::warn(kTarget, last_error);
      continue;
    }
    if (*status == 204) return std::nullopt;
    if (*status < 200 || *status > 299) {
      last_error = "the update endpoint answered with status " + std::to_string(*status);
      log::warn(kTarget, last_error);
      continue;
    }
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("version") || !json["version"].is_string()) {
      last_error = "the update endpoint did not answer with a release JSON";
      log::warn(kTarget, last_error);
      continue;
    }
    SemVer offered;
    try {
      offered = parse_semver(json["version"].get<std::string>());
    } catch (const std::invalid_argument& e) {
      last_error = "the release's " + std::string(e.what());
      continue;
    }
    if (!(offered > current)) return std::nullopt;
    auto release = parse_release(json, platform);
    if (!release) return std::unexpected(release.error());
    return *release;
  }
  return std::unexpected("Could not fetch a valid release JSON from the remote: " + last_error);
}

std::expected<std::string, std::string> Updater::download(const Release& release, Progress& progress) const {
  auto key = minisign::parse_public_key(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = minisign::parse_signature(release.signature);
  if (!signature) return std::unexpected(signature.error());
  if (!is_https(release.url)) return std::unexpected("the download must use https: " + release.url);

  Request req(settings_, release.url, "application/octet-stream", {});
  // A stalled transfer ends; a large one on a slow line does not.
  curl_easy_setopt(req.handle(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(req.handle(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<long long>(1, settings_.timeout.count() / 1000)));
  std::string bytes;
  bool started = false;
  auto start = [&] {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(req.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    progress.started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  };
  auto status = req.perform([&](std::string_view chunk) {
    long code = 0;
    curl_easy_getinfo(req.handle(), CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) return true;  // an error page is read, not reported as progress
    if (bytes.size() + chunk.size() > settings_.max_download) {
      req.stop_because("the download is larger than " + std::to_string(settings_.max_download) + " bytes");
      return false;
    }
    start();
    bytes.append(chunk);
    progress.chunk(chunk.size());
    return true;
  });
  if (!status) return std::unexpected("the download failed: " + status.error());
  if (*status < 200 || *status > 299)
    return std::unexpected("Download request failed with status: " + std::to_string(*status));
  start();
  progress.finished();
  if (auto ok = minisign::verify(*key, *signature, bytes); !ok) {
    log::warn(kTarget, "Update refused: " + ok.error());
    return std::unexpected("signature verification failed: " + ok.error());
  }
  return bytes;
}

std::expected<void, std::string> Updater::install(std::string_view bytes) const {
  const fs::path target = settings_.executable;
  const fs::path dir = target.parent_path();
  struct stat st {};
  if (target.empty() || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected("Cannot install the update: " + target.string() + " is not the program's file");
  // Beside the old file, so that the rename stays on one file system and is atomic.
  std::string tmp = (dir / ".velmoran-update-XXXXXX").string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0)
    return std::unexpected("Cannot install the update: the folder " + dir.string() + " is not writable (" +
                           errno_text(errno) + "); an installation in a folder the user owns is needed");
  auto fail = [&](std::string what) -> std::expected<void, std::string> {
    const int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected("Cannot install the update: " + what + " (" + errno_text(e) + ")");
  };
  if (!write_all(fd, bytes)) return fail("writing " + tmp + " failed");
  if (::fchmod(fd, 0755) != 0) return fail("setting the mode of " + tmp + " failed");
  if (::fsync(fd) != 0) return fail("flushing " + tmp + " failed");
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected("Cannot install the update: closing " + tmp + " failed (" + errno_text(e) + ")");
  }
  // The shared safe-save step: flush, rename over the old file, flush the folder.
  if (auto replaced = replace_with(tmp, target); !replaced)
    return std::unexpected("Cannot install the update: replacing " + target.string() + " failed (" +
                           replaced.error().message() + ")");
  log::info(kTarget, "Update installed into " + target.string());
  return {};
}

std::expected<fs::path, std::string> running_executable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running program: " + ec.message());
  return p;
}

}  // namespace velmoran::host::updater
