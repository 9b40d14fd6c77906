#pragma once
// Test fixtures of the update flows: an HTTPS server on 127.0.0.1 with a
// certificate made at start (trusted only through the file it writes), and
// minisign key pairs made at test time.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmoran::test {

class HttpsFixture {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    bool chunked = false;      // no Content-Length: the body goes out in two chunks
    std::uint64_t repeat = 1;  // the body this many times, written piece by piece as it goes out
    // When set, the body goes out four bytes at a time with this pause between them.
    std::chrono::milliseconds trickle{0};
  };
  struct Seen {
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // names in lower case
  };

  // Writes the certificate to `dir`/fixture-ca.pem.
  explicit HttpsFixture(const std::filesystem::path& dir);
  ~HttpsFixture();
  HttpsFixture(const HttpsFixture&) = delete;
  HttpsFixture& operator=(const HttpsFixture&) = delete;

  void route(const std::string& path, Response response);
  std::string url(const std::string& path_and_query) const;
  int port() const { return port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  std::vector<Seen> requests() const;

 private:
  void serve();
  void answer(int fd);

  std::filesystem::path ca_file_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, Response> routes_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

// A minisign key pair.
class SigningKey {
 public:
  SigningKey();
  // The base64 text of the public-key file, as the updater is configured with.
  std::string public_key_file() const;
  // The base64 text of a signature file over `data`.
  // The trusted comment names the release as the updater expects it.
  std::string sign(std::string_view data, bool prehashed = true,
                   const std::string& trusted_comment = "velmoran 0.6.2 linux-x86_64") const;
  // A prehashed signature over `repeat` copies of `piece`, without holding them.
  std::string sign_repeated(std::string_view piece, std::uint64_t repeat, const std::string& trusted_comment) const;

 private:
  std::array<unsigned char, 8> id_{};
  std::array<unsigned char, 32> pk_{};
  std::array<unsigned char, 64> sk_{};
  std::string signature_file(const unsigned char* digest, std::size_t size, bool prehashed,
                             const std::string& trusted_comment) const;
};

// Base64 of the text (standard alphabet).
std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);

// Runs `fn` on a thread that lacks the capabilities letting root write anywhere,
// so that a folder's mode counts even when the tests run as root.
void run_without_override(const std::function<void()>& fn);

}  // namespace velmoran::test
