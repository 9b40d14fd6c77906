/*
 * Accepts loopback connections and takes each through one request. start() binds and launches
 * accept_loop(), which gives every connection it admits a detached thread running serve(): that
 * parses the head, lets check_head_ refuse it, reads the body and calls the handler, which answers
 * through HttpExchange. A connection starts as waiting and may become busy or a stream; open_fds_,
 * idle_order_ and the counters follow it under mu_. stop() shuts the sockets, wakes the acceptor
 * through wake_pipe_ and waits for active_ to reach zero, because the detached threads use the
 * server until then.
 */
#include "host/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include "host/http_status.hpp"
#include "host/logging.hpp"
#include "json/secret.hpp"

namespace velmoran::host {

namespace {

constexpr std::string_view kHttpServerLog = "velmoran_lib::host::http";
constexpr int kReadTimeoutMs = 30'000;
constexpr std::size_t kReadBytes = 16 * 1024;  // at most, per read
// A body's first buffer; it doubles as the body arrives, never beyond its declared length.
constexpr std::size_t kFirstBodyBytes = 64 * 1024;

// Loops because send() may take only part of the data. MSG_NOSIGNAL makes a write to a gone peer
// return an error; otherwise SIGPIPE would by default end the process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads what is available into `buf`, waiting at most `timeout_ms`. False on
// end of stream, error or time-out.
// Reads at most `most` bytes onto the end of `buf`, straight into room it already
// has: a request may carry a password, and no copy of it is left on the stack or
// in a buffer given up as `buf` grows.
bool read_some(int fd, std::string& buf, std::size_t most, int timeout_ms = kReadTimeoutMs) {
  // Clipped to the spare capacity so that the resize below cannot reallocate. A full buffer
  // therefore reads as failure: the caller must make room first.
  most = std::min(most, buf.capacity() - buf.size());
  if (most == 0) return false;
  pollfd p{fd, POLLIN, 0};
  // A negative time-out would make poll() wait for ever, hence the floor of 0.
  const int r = ::poll(&p, 1, std::max(timeout_ms, 0));
  if (r <= 0) return false;
  const std::size_t had = buf.size();
  buf.resize(had + most);
  const ssize_t n = ::recv(fd, buf.data() + had, most, 0);
  buf.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  return n > 0;
}

// Gives `body` room for more, at most `limit` bytes in all: a new buffer twice the
// size, the old one wiped before it is freed, so that no copy of a secret is left
// behind by the growth.
void grow_wiped(std::string& body, std::size_t limit) {
  std::string bigger;
  // Reserved before the copy so that assign() does not reallocate. With a limit of 150,000 bytes
  // the capacity goes 65,536, 131,072, 150,000. Callers grow only while the body is shorter than
  // the limit, so each call gains room.
  bigger.reserve(std::min(limit, std::max(body.capacity() * 2, kFirstBodyBytes)));
  bigger.assign(body);
  json::wipe(body);
  body.swap(bigger);
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string head_text(int status, const std::vector<HttpHeader>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(http_reason(status)) + "\r\n";
  for (const auto& h : headers) out += h.name + ": " + h.value + "\r\n";
  out += "Connection: close\r\n\r\n";
  return out;
}

void plain(HttpExchange& ex, int status, std::string_view text) {
  ex.respond(status, {{"Content-Type", "text/plain; charset=utf-8"}}, text);
}

}  // namespace

const std::string* HttpRequest::header(std::string_view lower_name) const {
  auto it = headers.find(std::string(lower_name));
  return it == headers.end() ? nullptr : &it->second;
}

std::string_view http_reason(int status) { return http_reason_phrase(status).value_or("Unknown"); }

void HttpExchange::respond(int status, const std::vector<HttpHeader>& headers, std::string_view body, bool head_only) {
  if (answered_) return;
  answered_ = true;
  std::vector<HttpHeader> all = headers;
  all.push_back({"Content-Length", std::to_string(body.size())});
  std::string out = head_text(status, all);
  // For a head-only answer Content-Length still gives the size of the body that is left out.
  if (!head_only) out.append(body);
  send_all(fd_, out);
}

bool HttpExchange::begin_stream(int status, const std::vector<HttpHeader>& headers) {
  if (answered_) return false;
  // The place is taken before answered_ is set: respond() ignores an exchange already answered, so
  // the 503 could not be sent the other way round.
  if (enter_stream_ && !enter_stream_()) {
    respond(503, {{"Content-Type", "text/plain; charset=utf-8"}, {"Retry-After", "5"}}, "too many event streams");
    return false;
  }
  answered_ = true;
  return send_all(fd_, head_text(status, headers));
}

bool HttpExchange::write(std::string_view bytes) { return send_all(fd_, bytes); }

bool HttpExchange::peer_closed() const {
  // POLLHUP and POLLERR are reported without being asked for; POLLRDHUP has to be requested.
  pollfd p{fd_, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

HttpServer::HttpServer(HttpHandler handler, HeadCheck check_head)
    : handler_(std::move(handler)), check_head_(std::move(check_head)) {}

HttpServer::~HttpServer() { stop(); }

std::expected<std::uint16_t, std::string> HttpServer::start(std::uint16_t port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    const std::string err = std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return std::unexpected("cannot listen on 127.0.0.1: " + err);
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  acceptor_ = std::thread([this] { accept_loop(); });
  return port_;
}

void HttpServer::stop() {
  if (listen_fd_ < 0) return;
  {
    // stopping_ is set under mu_ because accept_loop() tests it under the same lock: a new
    // connection is either registered already and shut here, or sees the flag and is refused.
    // Shutting a socket also wakes a thread blocked reading or writing it.
    std::lock_guard lock(mu_);
    stopping_.store(true);
    for (const auto& [fd, place] : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  const char b = 1;
  [[maybe_unused]] auto w = ::write(wake_pipe_[1], &b, 1);
  // Joined before the wait below, so that no new connection can raise active_ once it has reached
  // zero. The descriptors are closed only after that, when no thread polls them.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return active_ == 0; });
  }
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
  listen_fd_ = -1;
}

void HttpServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::unique_lock lock(mu_);
    if (stopping_.load() || busy_ >= kMaxConnections) {
      // Unlocked first so that a slow send does not hold up the other connections' bookkeeping.
      lock.unlock();
      send_all(fd, head_text(503, {{"Content-Length", "0"}}));
      ::close(fd);
      continue;
    }
    if (idle_order_.size() >= kMaxConnections) {
      // The oldest waiting connection makes room; its thread ends on the shut socket.
      const int oldest = idle_order_.front();
      // Taken off the list at once so that the next arrival picks another victim. Its open_fds_
      // entry and its share of active_ stay until its own thread cleans up.
      idle_order_.erase(idle_order_.begin());
      ::shutdown(oldest, SHUT_RDWR);
    }
    ++active_;
    open_fds_[fd] = Place::waiting;
    idle_order_.push_back(fd);
    lock.unlock();
    std::thread([this, fd] {
      try {
        serve(fd);
      } catch (const std::exception& e) {
        log::errorf(kHttpServerLog, "Request failed: {}", e.what());
      }
      // Runs after a normal return and after a caught exception alike. The recorded place tells
      // which counter to lower. The entry goes before the descriptor is closed, all under mu_, so
      // no other thread can shut a number the system has since given to a new socket. Notifying
      // under the lock keeps stop() from returning while this thread still needs cv_.
      std::lock_guard l(mu_);
      if (auto it = open_fds_.find(fd); it != open_fds_.end()) {
        if (it->second == Place::busy) --busy_;
        if (it->second == Place::stream) --streams_;
        open_fds_.erase(it);
      }
      std::erase(idle_order_, fd);
      ::close(fd);
      --active_;
      cv_.notify_all();
    }).detach();
  }
}

void HttpServer::mark_busy(int fd) {
  std::lock_guard lock(mu_);
  auto it = open_fds_.find(fd);
  // A connection that check_head_ already turned into a stream keeps that place.
  if (it == open_fds_.end() || it->second != Place::waiting) return;
  it->second = Place::busy;
  ++busy_;
  std::erase(idle_order_, fd);
}

bool HttpServer::enter_stream(int fd) {
  std::lock_guard lock(mu_);
  auto it = open_fds_.find(fd);
  if (it == open_fds_.end() || streams_ >= kMaxStreams) return false;
  // Leaves the old place as it takes the new one, so a stream does not count against
  // kMaxConnections. The waiting case arises when check_head_ starts the stream, before
  // mark_busy() has run.
  if (it->second == Place::busy) --busy_;
  if (it->second == Place::waiting) std::erase(idle_order_, fd);
  it->second = Place::stream;
  ++streams_;
  return true;
}

void HttpServer::serve(int fd) {
  HttpExchange ex(fd, stopping_, [this, fd] { return enter_stream(fd); });
  std::string buf;
  // Room for the largest head plus one read: the loop reads only while at most 32,768 bytes are
  // held and adds at most 16,384, so the buffer never moves and leaves no unwiped copy.
  buf.reserve(kMaxHeaderBytes + kReadBytes);
  // Declared after the string it refers to, so it is destroyed first and wipes on every early
  // return or exception.
  struct WipeOnReturn {
    std::string& text;
    ~WipeOnReturn() { json::wipe(text); }
  } wipe_head{buf};
  std::size_t head_end;
  // The whole head within the idle time: a connection that sends nothing, or
  // trickles, holds no place for long.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIdleTimeoutMs);
  while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHeaderBytes) return plain(ex, 431, "request head too large");
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(fd, buf, kReadBytes, static_cast<int>(left.count()))) return;
  }
  // The last read can carry the buffer past the limit and bring the terminator with it, for
  // instance at offset 40,000, which the check inside the loop does not see.
  if (head_end > kMaxHeaderBytes) return plain(ex, 431, "request head too large");

  HttpRequest req;
  WipeOnReturn wipe_body{req.body};
  std::string_view head = std::string_view(buf).substr(0, head_end);
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto s1 = request_line.find(' ');
  // In "GET /a HTTP/1.1" s1 is 3 and s2 is 6, so the target is the 2 characters from offset 4. A
  // missing first space carries npos into s2, and one test covers both.
  const auto s2 = s1 == std::string_view::npos ? s1 : request_line.find(' ', s1 + 1);
  if (s2 == std::string_view::npos) return plain(ex, 400, "malformed request line");
  req.method = std::string(request_line.substr(0, s1));
  req.target = std::string(request_line.substr(s1 + 1, s2 - s1 - 1));
  if (!request_line.substr(s2 + 1).starts_with("HTTP/1.")) return plain(ex, 400, "HTTP/1.x only");
  if (req.target.empty() || req.target.front() != '/') return plain(ex, 400, "origin-form targets only");

  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto e = rest.find("\r\n");
    const std::string_view line = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return plain(ex, 400, "malformed header");
    const std::string name = lower(line.substr(0, colon));
    // These headers must have one value; other repeated ones are joined below, so "a" and then "b"
    // become "a, b".
    if (req.headers.contains(name) && (name == "host" || name == "content-length" || name == "origin"))
      return plain(ex, 400, "repeated " + name);
    auto& value = req.headers[name];
    if (!value.empty()) value += ", ";
    value += trim(line.substr(colon + 1));
  }
  if (req.headers.contains("transfer-encoding")) return plain(ex, 501, "chunked request bodies are not accepted");

  std::size_t length = 0;
  if (const auto* cl = req.header("content-length")) {
    // The number must fill the whole value: "12a" stops early, while an empty, negative or
    // overflowing value sets ec.
    const auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
    if (ec != std::errc() || p != cl->data() + cl->size()) return plain(ex, 400, "malformed Content-Length");
    if (length > kMaxBodyBytes) return plain(ex, 413, "request body too large");
  } else if (req.method == "POST" || req.method == "PUT") {
    return plain(ex, 411, "Content-Length required");
  }
  if (check_head_ && !check_head_(req, ex)) return;
  // The body within its own time, however slowly it trickles: until it is whole the
  // connection holds no place that a new one could not take. Its buffer grows with
  // what arrives, not with what the head declares (a connection that declares the
  // limit and sends a byte holds a small buffer), and the head's buffer is wiped now:
  // the head is parsed and its copy of the body read.
  const std::size_t already = buf.size() - head_end - 4;
  // Sized for the bytes that came with the head as well, so that assign() does not reallocate.
  // With 1,000 bytes read and head_end at 300, 696 are already here; if the declared length is
  // 200, the resize after the loop drops the rest.
  req.body.reserve(std::max(std::min(length, kFirstBodyBytes), already));
  req.body.assign(buf, head_end + 4);
  // The views head, request_line and rest point into buf and must not be used from here on; req
  // holds its own copies.
  json::wipe(buf);
  const auto body_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBodyTimeoutMs);
  while (req.body.size() < length) {
    if (req.body.size() == req.body.capacity()) grow_wiped(req.body, length);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(body_deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(fd, req.body, length - req.body.size(), static_cast<int>(left.count()))) return;
  }
  req.body.resize(length);

  mark_busy(fd);
  handler_(req, ex);
  // A started stream counts as answered, so nothing is added after it.
  if (!ex.answered()) plain(ex, 500, "no answer");
}

}  // namespace velmoran::host
