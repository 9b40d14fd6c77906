#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <list>
#include <mutex>
#include <span>
#include <string>

#include "host/assets.hpp"
#include "host/http_server.hpp"
#include "host/page_host.hpp"
#include "host/token.hpp"

// The embedded page and the bridge over HTTP on 127.0.0.1, for driving the page
// from a browser in tests: the same asset handler and the same page host as the
// window. Every request must carry the per-run token (cookie "velmoran-token" or
// header "X-Velmoran-Token"), name this server in Host and, when it sends an
// Origin, this server's origin. Calls are POSTed as application/json to
// /__velmoran/invoke ({"cmd", "args"} in, {"ok", "value"} out); events stream
// from /__velmoran/events as server-sent events.
namespace velmoran::host {

class PageServer {
 public:
  PageServer(PageHost& host, std::span<const EmbeddedFile> assets, const PageSecurity& security, std::string token);
  ~PageServer();

  std::expected<std::uint16_t, std::string> start();
  void stop();
  std::string origin() const;  // "http://127.0.0.1:<port>"
  const std::string& token() const { return token_; }

  static constexpr std::string_view kInvokePath = "/__velmoran/invoke";
  static constexpr std::string_view kEventsPath = "/__velmoran/events";

 private:
  struct Subscriber {
    std::deque<std::string> queue;
  };

  bool admit(const HttpRequest& req, HttpExchange& ex) const;
  void handle(HttpRequest& req, HttpExchange& ex);
  void invoke(HttpRequest& req, HttpExchange& ex);
  void stream_events(HttpExchange& ex);
  void broadcast(const nlohmann::json& message);
  bool authorised(const HttpRequest& req) const;

  PageHost& host_;
  std::span<const EmbeddedFile> assets_;
  const PageSecurity& security_;
  std::string token_;
  HttpServer server_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::list<Subscriber> subscribers_;
  bool stopping_ = false;
};

}  // namespace velmoran::host
