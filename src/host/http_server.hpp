#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/assets.hpp"

// A small HTTP/1.1 server for loopback use (the test server): one request per
// connection, each connection on its own thread, bodies by Content-Length only.
// A connection that has not sent its whole request head within a short time, or
// then its whole body within another, is closed; the head is checked before any
// body is read. When all places are taken the longest-waiting connection whose
// request has not fully arrived gives its place to a new one. Requests being
// handled and event streams have places of their own: streams left open never
// keep a call from being answered.
namespace velmoran::host {

struct HttpRequest {
  std::string method;
  std::string target;                          // path with query, as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  const std::string* header(std::string_view lower_name) const;
};

// One exchange: either respond() once, or begin_stream() and write() until done.
class HttpExchange {
 public:
  // `enter_stream` moves the exchange to a stream's place; false when none is free.
  HttpExchange(int fd, const std::atomic<bool>& stopping, std::function<bool()> enter_stream = {})
      : fd_(fd), stopping_(stopping), enter_stream_(std::move(enter_stream)) {}
  void respond(int status, const std::vector<HttpHeader>& headers, std::string_view body, bool head_only = false);
  // False (and answered 503) when all streams' places are taken, or once the peer has gone.
  bool begin_stream(int status, const std::vector<HttpHeader>& headers);
  // False once the peer has gone.
  bool write(std::string_view bytes);
  // True when the peer has closed its side (checked without waiting).
  bool peer_closed() const;
  bool stopping() const { return stopping_.load(); }
  bool answered() const { return answered_; }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
  std::function<bool()> enter_stream_;
  bool answered_ = false;
};

// The request is the handler's: it may wipe what it has read (a body may carry a password).
using HttpHandler = std::function<void(HttpRequest& request, HttpExchange& exchange)>;
// Looks at a request whose head has arrived (its body not yet read): false when it
// has answered the request itself, which ends the exchange before any body is read.
using HeadCheck = std::function<bool(const HttpRequest& request, HttpExchange& exchange)>;

std::string_view http_reason(int status);

class HttpServer {
 public:
  explicit HttpServer(HttpHandler handler, HeadCheck check_head = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1 at `port` (0: a free one chosen by the system).
  std::expected<std::uint16_t, std::string> start(std::uint16_t port = 0);
  // Stops accepting, ends open connections (streams included) and waits for them.
  void stop();
  std::uint16_t port() const { return port_; }

  static constexpr std::size_t kMaxHeaderBytes = 32 * 1024;
  static constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
  static constexpr std::size_t kMaxConnections = 64;  // requests being handled; as many waiting for theirs
  static constexpr std::size_t kMaxStreams = 64;
  static constexpr int kIdleTimeoutMs = 5'000;
  static constexpr int kBodyTimeoutMs = 10'000;

 private:
  void accept_loop();
  void serve(int fd);

  HttpHandler handler_;
  HeadCheck check_head_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  enum class Place { waiting, busy, stream };  // request still arriving, being handled, a stream
  std::map<int, Place> open_fds_;
  std::vector<int> idle_order_;  // waiting connections, oldest first
  std::size_t active_ = 0;
  std::size_t busy_ = 0;
  std::size_t streams_ = 0;
  void mark_busy(int fd);
  bool enter_stream(int fd);
};

}  // namespace velmoran::host
