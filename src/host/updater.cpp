/*
 * Looks up a newer release in a JSON feed, downloads its file and puts it in place of the
 * executable. The calls go in the order check, download, install: check yields a Release, download
 * streams its url into a SafeSave temporary file and verifies what was written, and install
 * commits that SafeSave. Both HTTP steps go through Request, which wraps one curl handle and hands
 * the body to a callback that can stop the transfer with a reason of its own. Expected failures
 * travel as text in std::expected.
 */
#include "host/updater.hpp"

#include "host/lazy_curl.hpp"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "host/atomic_file.hpp"
#include "host/fault_seam.hpp"
#include "host/logging.hpp"
#include "host/minisign.hpp"

namespace velmoran::host::updater {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUpdaterLog = "velmoran_lib::host::updater";

// The search resumes behind the inserted text, so a value that itself contains `what` is not
// expanded again and the loop ends. `what` must not be empty, since an empty text is found at
// every position.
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
  void operator()(CURL* c) const { lazy::curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { lazy::curl_slist_free_all(l); }
};

// One GET over HTTPS only (redirects too), never through a proxy for loopback.
class Request {
 public:
  // Sets what the feed request and the download have in common. The timeout here limits connecting
  // only; each caller adds its own limits on the whole transfer through handle().
  Request(const Settings& s, const std::string& url, std::string_view accept,
          const std::map<std::string, std::string>& headers) {
    // curl's global setup must come before the first handle and run once, even when two threads
    // build requests together.
    static std::once_flag once;
    std::call_once(once, [] { lazy::curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_.reset(lazy::curl_easy_init());
    // The constructor reports nothing itself: a null handle becomes an error in perform.
    if (!curl_) return;
    CURL* c = curl_.get();
    lazy::curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    lazy::curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    lazy::curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    lazy::curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lazy::curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its timeouts, which does not go together with several
    // threads.
    lazy::curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lazy::curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    lazy::curl_easy_setopt(c, CURLOPT_USERAGENT, s.user_agent.c_str());
    lazy::curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.timeout.count()));
    if (!s.ca_file.empty()) lazy::curl_easy_setopt(c, CURLOPT_CAINFO, s.ca_file.c_str());
    std::string accept_header = "Accept: " + std::string(accept);
    curl_slist* list = lazy::curl_slist_append(nullptr, accept_header.c_str());
    for (const auto& [name, value] : headers) list = lazy::curl_slist_append(list, (name + ": " + value).c_str());
    // curl keeps a pointer to the list and does not copy it, so headers_ has to own it until the
    // transfer is over.
    headers_.reset(list);
    lazy::curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    lazy::curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Request::on_data);
    // curl now holds the address of this object, so a Request must not be moved after
    // construction.
    lazy::curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  }

  CURL* handle() { return curl_.get(); }

  // Runs the request; `on_chunk` sees every piece of the body and may stop it by
  // returning false. Returns the HTTP status.
  std::expected<long, std::string> perform(std::function<bool(std::string_view)> on_chunk) {
    if (!curl_) return std::unexpected(std::string("cannot start an HTTP request"));
    on_chunk_ = std::move(on_chunk);
    const CURLcode rc = lazy::curl_easy_perform(curl_.get());
    // A callback that refuses a chunk shows up here as curl's generic write error; the reason left
    // in stop_reason_ says more and takes its place.
    if (rc != CURLE_OK)
      return std::unexpected(stop_reason_.empty() ? std::string(lazy::curl_easy_strerror(rc)) : stop_reason_);
    long status = 0;
    lazy::curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // To be called from the chunk callback just before it returns false; otherwise perform reports
  // only curl's own text.
  void stop_because(std::string reason) { stop_reason_ = std::move(reason); }

 private:
  // curl compares the returned count with the bytes it delivered, so returning 0 for a refused
  // chunk aborts the transfer.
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

// Shared by download, which names its temporary files with it, and remove_interrupted_downloads,
// which finds them by it; the two must agree.
constexpr std::string_view kDownloadPrefix = ".velmoran-update-";
// The legacy signature form signs the bytes themselves; larger files must be prehashed.
constexpr std::size_t kLegacySignatureLimit = std::size_t{16} << 20;

}  // namespace

// For example "/{{target}}/{{current_version}}" with linux and 1.2.0 becomes "/linux/1.2.0". A
// placeholder that occurs several times is replaced at each place, and unknown ones stay as they
// are.
std::string fill_endpoint(std::string_view endpoint, std::string_view version, std::string_view target,
                          std::string_view arch) {
  std::string url(endpoint);
  for (const auto& [name, value] : {std::pair{"current_version", version}, {"target", target}, {"arch", arch}}) {
    replace_all(url, "{{" + std::string(name) + "}}", value);
    // The encoded form is matched literally, with uppercase hex digits.
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  return url;
}

// Stops at the first problem and returns it as text, so a Release that comes back has a parsed
// version, a url and a signature. The signature is only copied here; download decodes it.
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
  // Has three outcomes: an absent or null key is an empty optional, a string is its value, and
  // another type is an error that rejects the release.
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

  // Writes to the release only when both strings are there, so a failed try on the platform entry
  // leaves nothing behind for the top-level try.
  auto take = [&](const nlohmann::json& entry) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature") ||
        !entry["signature"].is_string())
      return false;
    r.url = entry["url"].get<std::string>();
    r.signature = entry["signature"].get<std::string>();
    return true;
  };
  const std::string key(platform);
  // A platform entry that is missing or incomplete falls back to the top level. Each contains
  // comes before its operator[], because on a const JSON object looking up an absent key that way
  // is undefined.
  const bool from_platform = json.contains("platforms") && json["platforms"].is_object() &&
                             json["platforms"].contains(key) && take(json["platforms"][key]);
  if (!from_platform && !take(json)) return std::unexpected("the release has no download for the platform " + key);
  r.platform = key;
  return r;
}

std::string release_comment(std::string_view version, std::string_view platform) {
  return "velmoran " + std::string(version) + " " + std::string(platform);
}

Updater::Updater(Settings settings) : settings_(std::move(settings)) {}

// Tries the endpoints in order until one gives a conclusive answer. A failed transfer, a bad
// status or an unusable JSON moves on to the next; 204 or a version that is not newer ends the
// search with nothing, and a newer release that parse_release rejects ends it with that error. The
// configured current_version must be a valid semantic version, since parse_semver's exception is
// not caught for it.
std::expected<std::optional<Release>, std::string> Updater::check(const CheckOptions& options) const {
  const SemVer current = parse_semver(settings_.current_version);
  // An override replaces the whole platform key, while the endpoint's placeholders are still
  // filled from the settings.
  const std::string platform = options.target.value_or(settings_.target + "-" + settings_.arch);
  // A copy, so that a timeout given for this call leaves the stored settings alone.
  Settings s = settings_;
  if (options.timeout) s.timeout = *options.timeout;
  std::string last_error = "no update endpoint is configured";
  for (const auto& endpoint : settings_.endpoints) {
    const std::string url = fill_endpoint(endpoint, settings_.current_version, settings_.target, settings_.arch);
    if (!is_https(url)) {
      last_error = "the update endpoint must use https: " + url;
      log::warn(kUpdaterLog, last_error);
      continue;
    }
    Request req(s, url, "application/json", options.headers);
    lazy::curl_easy_setopt(req.handle(), CURLOPT_TIMEOUT_MS, static_cast<long>(s.timeout.count()));
    std::string body;
    constexpr std::size_t kMaxFeed = 1 << 20;
    auto status = req.perform([&](std::string_view chunk) {
      // Tested before appending, so the body never exceeds 1,048,576 bytes: with 1,048,000 held, a
      // chunk of 576 still fits and one of 577 stops the transfer.
      if (body.size() + chunk.size() > kMaxFeed) {
        req.stop_because("the release JSON is too large");
        return false;
      }
      body.append(chunk);
      return true;
    });
    if (!status) {
      last_error = "the update check failed: " + status.error();
      log::warn(kUpdaterLog, last_error);
      continue;
    }
    if (*status == 204) return std::nullopt;
    if (*status < 200 || *status > 299) {
      last_error = "the update endpoint answered with status " + std::to_string(*status);
      log::warn(kUpdaterLog, last_error);
      continue;
    }
    // With exceptions turned off, a syntax error gives a discarded value, which the next test
    // catches.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("version") || !json["version"].is_string()) {
      last_error = "the update endpoint did not answer with a release JSON";
      log::warn(kUpdaterLog, last_error);
      continue;
    }
    SemVer offered;
    try {
      offered = parse_semver(json["version"].get<std::string>());
    } catch (const std::invalid_argument& e) {
      last_error = "the release's " + std::string(e.what());
      continue;
    }
    // Compared before the full parse, so an older release without a download for this platform
    // means no update, not an error. Running 1.4.0, an offered 1.4.0-rc.1 is lower and 1.4.0+b2
    // ranks equal, so neither is reported.
    if (!(offered > current)) return std::nullopt;
    auto release = parse_release(json, platform);
    if (!release) return std::unexpected(release.error());
    return *release;
  }
  return std::unexpected("Could not fetch a valid release JSON from the remote: " + last_error);
}

// Key, signature, url scheme and target file are checked before a connection is made, so a bad
// configuration fails without network traffic. Every later error return drops the local SafeSave.
std::expected<SafeSave, std::string> Updater::download(const Release& release, Progress& progress) const {
  auto key = minisign::parse_public_key(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = minisign::parse_signature(release.signature);
  if (!signature) return std::unexpected(signature.error());
  if (!is_https(release.url)) return std::unexpected("the download must use https: " + release.url);

  const fs::path target = settings_.executable;
  struct stat st {};
  if (target.empty() || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected("Cannot install the update: " + target.string() + " is not the program's file");
  // Beside the old file, so that the rename stays on one file system and is atomic.
  auto file = SafeSave::begin(target, {0755, std::string(kDownloadPrefix)});
  if (!file)
    return std::unexpected("Cannot install the update: the folder " + target.parent_path().string() +
                           " is not writable (" + file.error().message() +
                           "); an installation in a folder the user owns is needed");

  Request req(settings_, release.url, "application/octet-stream", {});
  // A stalled transfer ends, and so does one that has not finished by the deadline.
  lazy::curl_easy_setopt(req.handle(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  // curl takes whole seconds and reads 0 as no limit, hence the minimum of 1: a timeout of 30,000
  // ms gives 30, and 500 ms gives 1 instead of 0.
  lazy::curl_easy_setopt(req.handle(), CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<long long>(1, settings_.timeout.count() / 1000)));
  lazy::curl_easy_setopt(req.handle(), CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.download_deadline.count()));
  const std::string too_large = "the download is larger than " + std::to_string(settings_.max_download) + " bytes";
  std::uint64_t received = 0;
  bool started = false;
  // Kept apart from the stop reason so that a disk error is returned as it is, without the prefix
  // for failed downloads.
  std::optional<std::string> write_failure;
  // Reports the start once, however often it is called. curl gives -1 for an unknown length, which
  // is passed on as an empty optional.
  auto start = [&] {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    lazy::curl_easy_getinfo(req.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    progress.started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  };
  const auto began = std::chrono::steady_clock::now();
  auto status = req.perform([&](std::string_view chunk) {
    long code = 0;
    lazy::curl_easy_getinfo(req.handle(), CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) return true;  // an error page is read, not reported as progress
    curl_off_t length = -1;
    lazy::curl_easy_getinfo(req.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // An announced length over the limit is refused at the first chunk; the running total covers
    // responses that announce none. Both tests come before the write, so the file never grows past
    // max_download.
    if (received + chunk.size() > settings_.max_download ||
        (length >= 0 && static_cast<std::uint64_t>(length) > settings_.max_download)) {
      req.stop_because(too_large);
      return false;
    }
    start();
    if (auto w = file->write(chunk); !w) {
      write_failure =
          "Cannot install the update: writing " + file->temporary().string() + " failed (" + w.error().message() + ")";
      req.stop_because(*write_failure);
      return false;
    }
    received += chunk.size();
    progress.chunk(chunk.size());
    return true;
  });
  // The order matters: a failed write also ends the transfer with an error, so it is looked at
  // first, then the deadline, and the remaining reasons, the size limit among them, come last.
  if (!status) {
    if (write_failure) return std::unexpected(*write_failure);
    // curl times its deadline on its own monotonic clock, which may run a hair apart from
    // ours: a stop within a few milliseconds of the deadline is the deadline.
    if (std::chrono::steady_clock::now() - began + std::chrono::milliseconds(10) >= settings_.download_deadline)
      return std::unexpected(fmt::format("the download failed: it did not finish within {:.1f} s",
                                         static_cast<double>(settings_.download_deadline.count()) / 1000));
    return std::unexpected("the download failed: " + status.error());
  }
  if (*status < 200 || *status > 299)
    return std::unexpected("Download request failed with status: " + std::to_string(*status));
  // A successful response with an empty body never reaches the callback, so the start is reported
  // here; otherwise this does nothing.
  start();
  progress.finished();

  // What is checked is what lies in the file that the installation renames.
  minisign::Verifier verifier(*key, *signature, kLegacySignatureLimit);
  // The verifier needs the file from its first byte.
  if (::lseek(file->fd(), 0, SEEK_SET) != 0)
    return std::unexpected("reading the download failed: " + errno_text(errno));
  std::vector<char> buf(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(file->fd(), buf.data(), buf.size());
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("reading the download failed: " + errno_text(errno));
    if (n == 0) break;
    verifier.update({buf.data(), static_cast<std::size_t>(n)});
  }
  if (auto ok = verifier.finish(); !ok) {
    log::warn(kUpdaterLog, "Update refused: " + ok.error());
    return std::unexpected("signature verification failed: " + ok.error());
  }
  // Built from the version text and platform of the feed and compared exactly. If a feed offers a
  // file signed for 1.3.0 as 1.4.0, "velmoran 1.4.0 linux-x86_64" is expected, "velmoran 1.3.0
  // linux-x86_64" is found, and the update is refused.
  const std::string expected = release_comment(release.version_text, release.platform);
  if (signature->trusted_comment != expected) {
    log::warn(kUpdaterLog,
              "Update refused: the signed comment \"" + signature->trusted_comment + "\" is not \"" + expected + "\"");
    return std::unexpected("signature verification failed: the signed release is not \"" + expected +
                           "\" (its trusted comment is \"" + signature->trusted_comment + "\")");
  }
  // The caller now owns the temporary file and decides whether to install it.
  return std::move(*file);
}

// Checks no signature itself, so it must be given the SafeSave that download returned.
std::expected<void, std::string> Updater::install(SafeSave& download) const {
  const fs::path target = download.target();
  stop_point("update-installing");
  // The shared safe-save step: mode, flush, rename over the old file, flush the folder.
  if (auto replaced = download.commit(); !replaced)
    return std::unexpected("Cannot install the update: replacing " + target.string() + " failed (" +
                           replaced.error().message() + ")");
  log::info(kUpdaterLog, "Update installed into " + target.string());
  return {};
}

// Call this before a download starts, since a temporary file in use looks just like an abandoned
// one. Errors while listing end the scan quietly, and a file that cannot be removed is skipped.
void remove_interrupted_downloads(const fs::path& executable) {
  if (executable.empty()) return;
  std::error_code ec;
  for (fs::directory_iterator it(executable.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    // The name must be the prefix plus exactly six characters, such as ".velmoran-update-a1B2c3";
    // longer or shorter names are left alone.
    if (!name.starts_with(kDownloadPrefix) || name.size() != kDownloadPrefix.size() + 6) continue;
    std::error_code sec;
    // symlink_status does not follow links, so a symbolic link with a matching name is kept.
    if (!fs::is_regular_file(fs::symlink_status(it->path(), sec)) || sec) continue;
    if (::unlink(it->path().c_str()) == 0) log::info(kUpdaterLog, "Removed an interrupted update download: " + name);
  }
}

// Best read before an installation: once the running file has been replaced, Linux adds "
// (deleted)" to the text of this link.
std::expected<fs::path, std::string> running_executable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running program: " + ec.message());
  return p;
}

}  // namespace velmoran::host::updater
