/*
 * Serves the page over HTTP and bridges it to a PageHost. The HTTP server asks admit() first, on
 * the request's head, and handle() then routes to invoke(), the event stream or an embedded asset.
 * invoke() passes a call to the host and waits for the reply, which may come from another thread.
 * Host events go through broadcast() into one queue per open stream; mu_ guards the queues and the
 * stop flag, and cv_ wakes the streams for either.
 */
#include "host/page_server.hpp"

#include "host/refusals.hpp"
#include "json/bounded_parse.hpp"
#include "json/dump.hpp"
#include "json/secret.hpp"

#include <sodium.h>

#include <chrono>
#include <optional>

#include "host/logging.hpp"

namespace velmoran::host {

namespace {

constexpr std::string_view kPageServerLog = "velmoran_lib::host::page_server";
constexpr auto kHeartbeat = std::chrono::seconds(15);

const std::vector<HttpHeader> kNoStore = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};

void reply_plain(HttpExchange& ex, int status, std::string_view text) {
  auto headers = kNoStore;
  headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  ex.respond(status, headers, text);
}

std::optional<std::string> cookie(const HttpRequest& req, std::string_view name) {
  const std::string* all = req.header("cookie");
  if (all == nullptr) return std::nullopt;
  std::string_view rest = *all;
  // Takes the first pair with this name and cuts at its first '=': "a=1; velmoran-token=x=y" gives
  // "x=y". Only leading spaces are removed.
  while (!rest.empty()) {
    const auto semi = rest.find(';');
    std::string_view pair = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return std::nullopt;
}

bool same_secret(std::string_view a, std::string_view b) {
  // sodium_memcmp needs equal lengths, and its time does not depend on where the texts differ.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Parameters are cut off and the case is levelled: "Application/JSON; charset=utf-8" becomes
// "application/json".
std::string media_type(const std::string* content_type) {
  if (content_type == nullptr) return "";
  std::string t = content_type->substr(0, content_type->find(';'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

}  // namespace

PageServer::PageServer(PageHost& host, std::span<const EmbeddedFile> assets, const PageSecurity& security,
                       std::string token)
    : host_(host),
      assets_(assets),
      security_(security),
      token_(std::move(token)),
      server_([this](HttpRequest& req, HttpExchange& ex) { handle(req, ex); },
              [this](const HttpRequest& req, HttpExchange& ex) { return admit(req, ex); }) {}

PageServer::~PageServer() { stop(); }

std::expected<std::uint16_t, std::string> PageServer::start() {
  // Port 0 lets the system choose a free port, which origin() then reports. Events are attached
  // only when the start succeeded.
  auto port = server_.start(0);
  if (port) host_.attach([this](const nlohmann::json& message) { broadcast(message); });
  return port;
}

void PageServer::stop() {
  // Events are cut off first, then the streams are flagged and woken, so that stream_events() can
  // leave its loop when the server is stopped.
  host_.attach(nullptr);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_.stop();
}

std::string PageServer::origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

bool PageServer::authorised(const HttpRequest& req) const {
  // A cookie decides alone: when it is present but wrong, the header is not tried.
  if (const auto c = cookie(req, "velmoran-token")) return same_secret(*c, token_);
  if (const auto* h = req.header("x-velmoran-token")) return same_secret(*h, token_);
  return false;
}

bool PageServer::admit(const HttpRequest& req, HttpExchange& ex) const {
  // Only this server by name (no other host name can reach it through DNS), only
  // its own page, only the caller that got the token; decided on the head, so that
  // no one else can make it wait for a body.
  const std::string port = std::to_string(server_.port());
  const std::string* host = req.header("host");
  if (host == nullptr || (*host != "127.0.0.1:" + port && *host != "localhost:" + port)) {
    reply_plain(ex, 403, "unknown host");
    return false;
  }
  // A request without an Origin header passes, since browsers leave it out of ordinary same-origin
  // page loads.
  if (const std::string* origin = req.header("origin"); origin != nullptr && *origin != "http://" + *host) {
    reply_plain(ex, 403, "foreign origin");
    return false;
  }
  if (!authorised(req)) {
    reply_plain(ex, 401, "token required");
    return false;
  }
  return true;
}

void PageServer::handle(HttpRequest& req, HttpExchange& ex) {
  const std::string* host = req.header("host");  // checked by admit()

  const std::string_view path = std::string_view(req.target).substr(0, req.target.find_first_of("?#"));
  if (path == kInvokePath) {
    if (req.method != "POST") return reply_plain(ex, 405, "POST only");
    return invoke(req, ex);
  }
  if (path == kEventsPath) {
    if (req.method != "GET") return reply_plain(ex, 405, "GET only");
    return stream_events(ex);
  }
  if (path.starts_with("/__velmoran/")) return reply_plain(ex, 404, "not found");
  if (req.method != "GET" && req.method != "HEAD") return reply_plain(ex, 405, "GET only");

  AssetResponse r = serve_asset(assets_, req.target, security_, "http://" + *host);
  std::vector<HttpHeader> headers = kNoStore;
  headers.insert(headers.end(), r.headers.begin(), r.headers.end());
  ex.respond(r.status, headers, r.body, req.method == "HEAD");
}

void PageServer::invoke(HttpRequest& req, HttpExchange& ex) {
  // A page of another origin cannot send application/json without a preflight,
  // which this server never grants.
  if (media_type(req.header("content-type")) != "application/json")
    return reply_plain(ex, 415, "calls must be sent as application/json");
  auto parsed = velmoran::json::parse_bounded_call(req.body);
  velmoran::json::wipe(req.body);  // read: only the parsed call holds its texts now
  auto& msg = parsed.value;
  // The call takes the arguments; what stays here may hold a password.
  struct WipeOnReturn {
    nlohmann::json& m;
    ~WipeOnReturn() { velmoran::json::wipe_texts(m); }
  } wipe_message{msg};
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string())
    return reply_plain(ex, 400, "a call is {\"cmd\": name, \"args\": {…}}");
  Call call;
  call.name = msg["cmd"].get<std::string>();
  // Tested only after the name is read, because the rejection names the command. It goes out with
  // status 200 and ok false: a rejected call, not a failed request.
  if (parsed.too_deep) {
    velmoran::json::wipe_texts(msg);
    auto headers = kNoStore;
    headers.push_back({"Content-Type", "application/json"});
    ex.respond(200, headers,
               "{\"ok\":false,\"value\":" + velmoran::json::dump(refusal::too_deep(call.name, parsed.deep_key)) + "}");
    return;
  }
  call.args = msg.contains("args") ? std::move(msg["args"]) : nlohmann::json::object();

  struct Pending {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Reply> reply;
  };
  // Shared with the responder because a reply can come after this function has given up with 503;
  // a reference to a local would then dangle.
  auto pending = std::make_shared<Pending>();
  host_.handle(std::move(call), Caller{}, [pending](Reply r) {
    std::lock_guard lock(pending->mu);
    if (!pending->reply) pending->reply = std::move(r);
    pending->cv.notify_all();
  });
  // Locked only after handle() has returned: the responder may run inside that call, on this
  // thread, and takes the same mutex. The wait below wakes every 200 ms because a server stop does
  // not signal this condition variable.
  std::unique_lock lock(pending->mu);
  // Commands may run long (backups); wait for the answer unless the server stops.
  while (!pending->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return pending->reply.has_value(); }))
    if (ex.stopping()) return reply_plain(ex, 503, "shutting down");
  // Written by our own writer: records keep their member order.
  const std::string envelope = envelope_text(*pending->reply);
  auto headers = kNoStore;
  headers.push_back({"Content-Type", "application/json"});
  ex.respond(200, headers, envelope);
  reply_delivered(*pending->reply);
}

void PageServer::stream_events(HttpExchange& ex) {
  auto headers = kNoStore;
  headers.push_back({"Content-Type", "text/event-stream"});
  // Subscribed before the page sees the stream open, so that nothing emitted after
  // that is missed.
  std::list<Subscriber>::iterator me;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    // A list keeps this iterator valid while other streams come and go.
    me = subscribers_.emplace(subscribers_.end());
  }
  bool alive = ex.begin_stream(200, headers) && ex.write(": connected\n\n");
  auto last_write = std::chrono::steady_clock::now();
  std::unique_lock lock(mu_);
  while (alive && !stopping_) {
    // The 500 ms limit lets a quiet stream notice a closed peer or a due heartbeat.
    cv_.wait_for(lock, std::chrono::milliseconds(500), [&] { return stopping_ || !me->queue.empty(); });
    std::deque<std::string> out;
    // Emptied under the lock and written without it, so a slow client does not hold up broadcast()
    // or the other streams.
    out.swap(me->queue);
    lock.unlock();
    alive = !ex.peer_closed();
    for (const auto& data : out)
      if (alive) alive = ex.write("data: " + data + "\n\n");
    if (alive && !out.empty()) last_write = std::chrono::steady_clock::now();
    // Sent after more than 15 seconds without a write. Lines that start with ':' are comments in
    // an event stream, so the page sees no event for it.
    if (alive && std::chrono::steady_clock::now() - last_write > kHeartbeat) {
      alive = ex.write(": ping\n\n");
      last_write = std::chrono::steady_clock::now();
    }
    lock.lock();
  }
  // The loop ends with the lock held, which this change to the shared list needs.
  subscribers_.erase(me);
}

void PageServer::broadcast(const nlohmann::json& message) {
  // Compact JSON holds no raw line breaks, so one data line carries the message. Invalid UTF-8 is
  // replaced, as dump() would otherwise throw.
  const std::string data = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::size_t streams = 0;
  {
    std::lock_guard lock(mu_);
    for (auto& s : subscribers_) s.queue.push_back(data);
    streams = subscribers_.size();
  }
  cv_.notify_all();
  log::debugf(kPageServerLog, "Event {} to {} stream(s)", message.value("event", ""), streams);
}

}  // namespace velmoran::host
