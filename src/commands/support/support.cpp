/*
 * Sends a support ticket as a multipart POST and returns the number the service assigns to it.
 * submit_support_ticket drives the steps in order: read the settings, check the address, build the
 * diagnostics archive, post both parts, then read the answer. A 2xx body goes to parse_ticket_id,
 * while the body of another status is turned into text for the error message. Transport failures
 * and 2xx bodies without a usable number are reported through from_network_error, unusable
 * settings and other statuses as support-service errors.
 */
#include "commands/support/support.hpp"

#include "host/lazy_curl.hpp"
#include <iconv.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/diagnostics/diagnostics.hpp"
#include "db/query.hpp"
#include "host/http_status.hpp"
#include "host/logging.hpp"
#include "json/dump.hpp"
#include "json/secret.hpp"
#include "text/utf8.hpp"

namespace velmoran::commands::support {

namespace {

// A reply larger than this is not a ticket answer; reading stops there.
constexpr std::size_t kMaxReplyBytes = std::size_t{4} << 20;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7f become where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A header value must not be able to end its header line.
bool usable_header_value(std::string_view v) {
  // Control bytes are refused, tab and NUL included; a space (0x20) and bytes from 0x80 up pass.
  // So "abc\r\nX: 1" fails at 0x0d. An empty value fails too.
  return !v.empty() && std::none_of(v.begin(), v.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// Sends the key only over TLS; plain HTTP is allowed for a service on this machine.
struct Endpoint {
  std::string url;
  // Set for the three local host spellings; post_ticket then admits plain HTTP and bypasses
  // proxies.
  bool loopback = false;
};

Result<Endpoint> endpoint_of(const std::string& base_url) {
  auto refuse = [] {
    return std::unexpected(
        AppError::support_service("Die Adresse des Support-Dienstes ist ungültig (erforderlich: https://…)"));
  };
  CURLU* u = lazy::curl_url();
  if (u == nullptr) return std::unexpected(AppError::internal("out of memory"));
  char* scheme = nullptr;
  char* host = nullptr;
  // With flags 0 libcurl guesses no scheme, so "host/path" without one fails to parse. The chain
  // stops at the first failure and leaves the later pointers null, which the copies below and
  // curl_free both accept.
  const bool parsed = lazy::curl_url_set(u, CURLUPART_URL, base_url.c_str(), 0) == CURLUE_OK &&
                      lazy::curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                      lazy::curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
  // Copied before the libcurl strings are freed, and lowered so that "HTTPS" or "LocalHost"
  // compare equal below.
  const std::string s = scheme ? lower(scheme) : "", h = host ? lower(host) : "";
  lazy::curl_free(scheme);
  lazy::curl_free(host);
  lazy::curl_url_cleanup(u);
  if (!parsed || !usable_header_value(base_url)) return refuse();
  const bool loopback = h == "127.0.0.1" || h == "localhost" || h == "[::1]";
  if (s != "https" && !(s == "http" && loopback)) return refuse();
  // Relies on read_support_settings having removed trailing slashes; otherwise the path would
  // begin with "//tickets".
  return Endpoint{base_url + "/tickets", loopback};
}

// The once_flag makes concurrent first callers wait until the global setup has finished, and later
// calls pass straight through.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { lazy::curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Reply {
  long status = 0;
  std::string body;
  std::string content_type;
};

// libcurl calls this for each piece of the body and takes a return value other than the piece's
// length as a failure. The check comes before the append, so the body never exceeds the limit; a
// reply of exactly 4194304 bytes still fits.
size_t collect_body(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t len = size * n;
  if (body->size() + len > kMaxReplyBytes) return 0;  // ends the transfer with a write error
  body->append(data, len);
  return len;
}

// One POST of the multipart form; transport failures come back as the client's text.
std::expected<Reply, std::string> post_ticket(const Endpoint& ep, const std::string& api_key,
                                              const std::string& description, const std::string& archive) {
  // Must come before the first easy handle is created.
  ensure_curl();
  CURL* h = lazy::curl_easy_init();
  if (h == nullptr) return std::unexpected("failed to create the HTTP client");
  curl_mime* mime = lazy::curl_mime_init(h);
  curl_mimepart* text = lazy::curl_mime_addpart(mime);
  lazy::curl_mime_name(text, "description");
  lazy::curl_mime_data(text, description.data(), description.size());
  curl_mimepart* file = lazy::curl_mime_addpart(mime);
  lazy::curl_mime_name(file, "zip");
  lazy::curl_mime_filename(file, "diagnostics.zip");
  lazy::curl_mime_type(file, "application/zip");
  lazy::curl_mime_data(file, archive.data(), archive.size());

  std::string key_header = "x-api-key: " + api_key;
  // curl_slist_append copies the string, so the local one can be wiped at once; the list's own
  // copy is wiped after the transfer.
  curl_slist* headers = lazy::curl_slist_append(nullptr, key_header.c_str());
  json::wipe(key_header);
  // A header name without a value tells libcurl to leave that header out. Otherwise it may send
  // "Expect: 100-continue" for a large form and hold the body back while waiting for an answer.
  headers = lazy::curl_slist_append(headers, "Expect:");

  Reply reply;
  char errbuf[CURL_ERROR_SIZE] = {0};
  const char* protocols = ep.loopback ? "http,https" : "https";
  lazy::curl_easy_setopt(h, CURLOPT_URL, ep.url.c_str());
  lazy::curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
  lazy::curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // Limits the transfer itself to the schemes endpoint_of accepted, so http stays off for a remote
  // host.
  lazy::curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  lazy::curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // the key goes to this address only
  lazy::curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to name the host; the option above checks the certificate
  // chain.
  lazy::curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // "*" switches proxies off for every host. Without it a proxy set in the environment could
  // receive a plain HTTP request, key included, that is meant for this machine.
  if (ep.loopback) lazy::curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  // Keeps libcurl from using signals for its timeouts, which do not work well in a program with
  // several threads.
  lazy::curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // No overall limit (large archives on slow lines), but a dead peer ends the call.
  lazy::curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
  // Together with the next option: the transfer ends once it has stayed below 1 byte per second
  // for 300 seconds. A slow upload that keeps moving goes on.
  lazy::curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lazy::curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 300L);
  // errbuf and reply.body are handed over as plain pointers, so both must outlive
  // curl_easy_perform.
  lazy::curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  lazy::curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  lazy::curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);

  const CURLcode rc = lazy::curl_easy_perform(h);
  std::string failure;
  if (rc != CURLE_OK) {
    // The error buffer holds the more specific text but may stay empty; the general text for the
    // code then stands in. A write error gets its own wording because collect_body causes it by
    // refusing an oversized body.
    failure = errbuf[0] != '\0' ? std::string(errbuf) : std::string(lazy::curl_easy_strerror(rc));
    if (rc == CURLE_WRITE_ERROR)
      failure = "error reading the reply: larger than " + std::to_string(kMaxReplyBytes) + " bytes";
  } else {
    lazy::curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    const char* ct = nullptr;
    // The pointer belongs to the handle and dies with curl_easy_cleanup, so the text is copied
    // here.
    if (lazy::curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct != nullptr) reply.content_type = ct;
  }
  // Freeing the list does not clear its memory, so the header with the key is zeroed first. This
  // has to wait until the transfer is over, since libcurl reads the list during it.
  for (curl_slist* p = headers; p != nullptr; p = p->next)
    if (p->data != nullptr) sodium_memzero(p->data, std::strlen(p->data));
  lazy::curl_slist_free_all(headers);
  lazy::curl_easy_cleanup(h);
  lazy::curl_mime_free(mime);
  if (!failure.empty()) return std::unexpected(text::repair(failure));
  return reply;
}

// The charset parameter of a content type, in lower case ("" when there is none).
std::string charset_of(std::string_view content_type) {
  // For text/html; charset="UTF-8" the whole value is lowered, the part after ';' is matched past
  // its blanks, and the quotes come off, giving utf-8. Other parameters are skipped, and the first
  // charset found wins.
  const std::string ct = lower(content_type);
  std::size_t pos = 0;
  while ((pos = ct.find(';', pos)) != std::string::npos) {
    ++pos;
    const auto b = ct.find_first_not_of(" \t", pos);
    if (b == std::string::npos) break;
    if (ct.compare(b, 8, "charset=") == 0) {
      std::string v = ct.substr(b + 8);
      v = v.substr(0, v.find(';'));
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return "";
}

// Converts with iconv; an undecodable unit becomes U+FFFD. nullopt for an unknown charset.
std::optional<std::string> convert(std::string_view in, const std::string& from, std::size_t unit) {
  // `unit` is the number of input bytes dropped after an undecodable spot: 2 for UTF-16, so that
  // the following code units stay aligned, otherwise 1.
  iconv_t cd = ::iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buf[4096];
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    char* dst = buf;
    std::size_t room = sizeof buf;
    const std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    // E2BIG only means that buf is full; the next round goes on with an empty one. Other errors
    // are an invalid or a cut-off sequence.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";
      // The min covers a cut-off end: UTF-16 input with one odd byte left skips 1, not 2, and the
      // loop ends.
      const std::size_t skip = std::min(unit, left);
      src += skip;
      left -= skip;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace

Result<SupportSettings> read_support_settings(db::DatabaseState& db) {
  return db.with_connection([](db::PooledConnection& c) -> Result<SupportSettings> {
    SupportSettings s;
    for (const auto key : {kApiKeySetting, kBaseUrlSetting}) {
      auto st = db::prepare(c.conn(), "SELECT value FROM app_settings WHERE key = ?");
      if (!st) return std::unexpected(std::move(st.error()));
      st->bind(1, key);
      auto has = st->step();
      if (!has) return std::unexpected(from_sql_error(has.error()));
      if (!*has) continue;
      auto value = db::Row(*st).text(0);
      if (!value) return std::unexpected(std::move(value.error()));
      if (key == kApiKeySetting) {
        // The SecretText holds the key from here on, so the plain string read from the row is
        // wiped.
        s.api_key.emplace(*value);
        json::wipe(*value);
      } else {
        // A value of only slashes ends up as an empty string, not as an absent one, so
        // submit_support_ticket tests for both.
        std::string url = std::move(*value);
        while (!url.empty() && url.back() == '/') url.pop_back();
        s.base_url = std::move(url);
      }
      st->reset();
    }
#ifdef VELMORAN_SUPPORT_TEST_HOOKS
    // Test builds point the ticket at a service fixture on the loopback address.
    if (const char* url = std::getenv("VELMORAN_TEST_SUPPORT_URL"); url && *url) s.base_url = url;
    if (const char* key = std::getenv("VELMORAN_TEST_SUPPORT_API_KEY"); key && *key) s.api_key.emplace(key);
#endif
    return s;
  });
}

std::string_view reason_phrase(long status) {
  return host::http_reason_phrase(status).value_or("<unknown status code>");
}

// A byte-order mark outranks the header and is cut off before decoding.
std::string decode_body_text(std::string_view body, std::string_view content_type) {
  if (body.starts_with("\xEF\xBB\xBF")) return text::repair(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return convert(body.substr(2), "UTF-16LE", 2).value_or("");
  if (body.starts_with("\xFE\xFF")) return convert(body.substr(2), "UTF-16BE", 2).value_or("");
  const std::string cs = charset_of(content_type);
  if (cs.empty() || cs == "utf-8" || cs == "utf8") return text::repair(body);
  // Browsers read Latin-1 labels as windows-1252; so do we.
  const std::string from = cs == "iso-8859-1" || cs == "latin1" || cs == "us-ascii" ? "WINDOWS-1252" : cs;
  if (auto text = convert(body, from, cs.starts_with("utf-16") ? 2 : 1)) return *text;
  // Reached when iconv does not know the charset; the body is then treated as UTF-8.
  return text::repair(body);
}

std::expected<std::int64_t, std::string> parse_ticket_id(std::string_view body) {
  // The parsed object keeps one value per key, so {"id":1,"id":2} would look valid afterwards. The
  // callback counts the keys while parsing; depth 1 limits it to the outer object, so
  // {"id":7,"x":{"id":8}} counts one.
  int ids = 0;
  nlohmann::json::parser_callback_t count = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& v) {
    if (ev == nlohmann::json::parse_event_t::key && depth == 1 && v == "id") ++ids;
    return true;
  };
  // The false turns exceptions off: a syntax error, an empty body or text after the value yields a
  // discarded value.
  const auto j = nlohmann::json::parse(body.begin(), body.end(), count, false);
  auto fail = [](std::string what) { return std::unexpected("error decoding response body: " + what); };
  if (j.is_discarded()) return fail("not a JSON value");
  if (!j.is_object()) return fail("expected a JSON object");
  if (ids > 1) return fail("duplicate field `id`");
  const auto it = j.find("id");
  if (it == j.end()) return fail("missing field `id`");
  // The library stores non-negative numbers as unsigned, so this branch takes the negative ones.
  // The next one admits up to 9223372036854775807; larger numbers, 12.0 and "12" fall through to
  // the error.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return fail("invalid type or value of `id`: expected a 64-bit integer");
}

Result<records::SupportTicketResult> submit_support_ticket(host::Application& app, db::DatabaseState& db,
                                                           const std::string& description) {
  // The settings are checked before the archive is built, so a missing key or address costs no
  // work. Their lock is released when this call returns and is not held during the upload.
  auto settings = read_support_settings(db);
  if (!settings) return std::unexpected(std::move(settings.error()));
  if (!settings->api_key)
    return std::unexpected(AppError::support_service("Kein API-Schlüssel für den Support-Dienst hinterlegt"));
  if (!usable_header_value(settings->api_key->value()))
    return std::unexpected(AppError::support_service("Der hinterlegte API-Schlüssel ist ungültig"));
  if (!settings->base_url || settings->base_url->empty())
    return std::unexpected(AppError::support_service("Keine Adresse des Support-Dienstes hinterlegt"));
  auto endpoint = endpoint_of(*settings->base_url);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));

  if (text::is_blank(description)) return std::unexpected(validation_error("Beschreibung darf nicht leer sein"));

  auto archive = diagnostics::build_support_diagnostics_zip(app, db);
  if (!archive) return std::unexpected(std::move(archive.error()));

  auto reply = post_ticket(*endpoint, settings->api_key->value(), description, *archive);
  if (!reply) return std::unexpected(from_network_error(reply.error()));
  // Redirects are not followed, so a 3xx answer also ends in the error below.
  if (reply->status >= 200 && reply->status <= 299) {
    auto id = parse_ticket_id(reply->body);
    if (!id) return std::unexpected(from_network_error(id.error()));
    log::infof(kTarget, "Support ticket created: #{}", *id);
    return records::SupportTicketResult{*id, fmt::format("Ticket #{} erstellt", *id)};
  }
  return std::unexpected(AppError::support_service(fmt::format("Ticket-Erstellung fehlgeschlagen: {} {} - {}",
                                                               reply->status, reason_phrase(reply->status),
                                                               decode_body_text(reply->body, reply->content_type))));
}

}  // namespace velmoran::commands::support
