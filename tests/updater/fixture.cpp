/*
 * Provides an HTTPS server on the loopback address and a key that signs data in the minisign
 * format, both made afresh for a test. The server's constructor creates a certificate, writes it
 * out for the client to trust, and starts one thread that accepts and answers connections in turn.
 * Tests set replies with route and read back what arrived with requests; both share their data
 * with that thread under mu_. Signing goes through signature_file, for plain data and for hashes.
 * A last helper runs a function without root's power to ignore file permissions.
 */
#include "updater/fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace velmoran::test {

namespace {

// Throws with the name of the failed step, so a test does not go on with a half-built server.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("https fixture: ") + what);
}

// A self-signed certificate for 127.0.0.1 with a fresh P-256 key.
std::pair<EVP_PKEY*, X509*> make_certificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  require(key != nullptr, "key");
  X509* x = X509_new();
  // The field counts from zero, so 2 means version 3, the one that allows the extensions added
  // below.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Valid from an hour ago until a day from now, so a small clock difference does no harm.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same, as the certificate signs itself.
  X509_set_issuer_name(x, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
  // Clients compare the address in the URL with the alternative name, and the CA mark lets the
  // certificate serve as its own trust root.
  for (auto [nid, value] :
       {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    require(ext != nullptr, "extension");
    // Adds a copy, so the extension is freed here.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Comes last because the signature covers all the fields set above. Success returns the
  // signature's length, not 1.
  require(X509_sign(x, key, EVP_sha256()) > 0, "signing");
  // The caller owns both and has to free them.
  return {key, x};
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

HttpsFixture::HttpsFixture(const std::filesystem::path& dir) : ca_file_(dir / "fixture-ca.pem") {
  // A client that stops reading must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  auto [key, cert] = make_certificate();
  // Only the certificate goes to disk; the private key stays in memory.
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  require(f != nullptr, "writing the certificate");
  PEM_write_X509(f, cert);
  std::fclose(f);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  require(ctx != nullptr && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1,
          "context");
  // The context holds its own references, so both can be released here.
  X509_free(cert);
  EVP_PKEY_free(key);
  ctx_ = ctx;

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the system picks a free one, and getsockname reads it back for url.
  // Listening begins before the constructor returns, so a client can connect at once.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  require(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listen_fd_, 16) == 0 &&
              ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
          "listening");
  port_ = ntohs(addr.sin_port);
  // A byte in this pipe wakes the server thread out of its endless wait.
  require(::pipe2(stop_pipe_, O_CLOEXEC) == 0, "pipe");
  // Started last because the thread uses the context, the socket and the pipe.
  thread_ = std::thread([this] { serve(); });
}

HttpsFixture::~HttpsFixture() {
  (void)!::write(stop_pipe_[1], "x", 1);
  // The thread finishes the connection it is serving and then ends. Only after that may the
  // descriptors and the context it uses be released.
  thread_.join();
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

// Sets or replaces the reply for a path, also while the server runs. The path is given without a
// query, because the lookup cuts the query off.
void HttpsFixture::route(const std::string& path, Response response) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(response);
}

// Uses the numeric address, which is the one the certificate names.
std::string HttpsFixture::url(const std::string& path_and_query) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

// Returns a copy, so the caller can read it while more requests arrive.
std::vector<HttpsFixture::Seen> HttpsFixture::requests() const {
  std::lock_guard lock(mu_);
  return seen_;
}

void HttpsFixture::serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // An interrupted wait is simply started again.
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listening socket, so a stop wins over a waiting connection.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      // Runs on this one thread, so a slow reply holds up the next client.
      answer(fd);
      ::close(fd);
    }
  }
}

void HttpsFixture::answer(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  // Each read waits at most 10 seconds. Without this a silent client would block the thread and
  // with it the destructor.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // A client that rejects the certificate ends here and leaves no entry in the recorded requests.
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buf[4096];
  // Reads up to the blank line that ends the headers. If the client stops earlier, the part
  // received is still evaluated.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  Seen seen;
  const auto line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  // The target lies between the first and the last blank: "GET /a?x=1 HTTP/1.1" gives "/a?x=1".
  // With fewer than two blanks it stays empty.
  const auto sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
  if (sp1 != std::string::npos && sp2 > sp1) seen.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  // Without any line end, npos + 2 wraps round to 1, and the search below finds nothing and stops.
  for (std::size_t at = line_end + 2; at < head.size();) {
    const auto end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    const std::string line = head.substr(at, end - at);
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // Names are stored in lower case, so tests must look them up that way. Of repeated headers
      // the last one remains. The cast is needed because tolower is undefined for negative values.
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      seen.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = end + 2;
  }
  // Stands unless a route matches.
  Response r{404, "not found"};
  {
    // Recording and lookup share one lock. The reply is copied, so sending it, however slowly,
    // does not block route or requests.
    std::lock_guard lock(mu_);
    seen_.push_back(seen);
    // The query is dropped for the lookup only; the recorded target keeps it.
    const std::string path = seen.target.substr(0, seen.target.find('?'));
    if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
  }
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\nConnection: close\r\n";
  // A 204 reply has no body, so it gets neither a type nor a length.
  if (r.status != 204) out += "Content-Type: " + r.content_type + "\r\n";
  if (r.status == 204) {
    out += "\r\n";
  } else if (r.repeat > 1 || r.trickle.count() > 0) {
    // Streamed: neither a long body nor a slow one is held whole.
    const std::uint64_t total = r.body.size() * r.repeat;
    out += r.chunked ? std::string("Transfer-Encoding: chunked\r\n\r\n")
                     : "Content-Length: " + std::to_string(total) + "\r\n\r\n";
    // True only when the whole part was written. After a false the loops below end, as when the
    // client has closed the connection.
    auto send = [&](std::string_view part) {
      return SSL_write(ssl, part.data(), static_cast<int>(part.size())) == static_cast<int>(part.size());
    };
    bool open = send(out);
    for (std::uint64_t i = 0; open && i < r.repeat; ++i) {
      if (r.chunked) {
        char size[32];
        // Chunk sizes are hexadecimal: a body of 26 bytes is announced as 1a.
        std::snprintf(size, sizeof size, "%zx\r\n", r.body.size());
        open = send(size) && send(r.body) && send("\r\n");
      } else if (r.trickle.count() > 0) {
        // Four bytes at a time with a pause after each: 10 bytes go out as 4, 4 and 2. Just the
        // form with a known length is slowed down this way.
        for (std::size_t at = 0; open && at < r.body.size(); at += 4) {
          open = send(std::string_view(r.body).substr(at, 4));
          std::this_thread::sleep_for(r.trickle);
        }
      } else {
        open = send(r.body);
      }
    }
    // The empty chunk tells the client that the body is complete.
    if (open && r.chunked) send("0\r\n\r\n");
    SSL_shutdown(ssl);
    SSL_free(ssl);
    return;
  } else if (r.chunked) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
    // Splits the body so that the client has to join chunks: 5 bytes become 2 and 3.
    const std::size_t half = r.body.size() / 2;
    for (std::string_view part : {std::string_view(r.body).substr(0, half), std::string_view(r.body).substr(half)}) {
      // A chunk of size zero would end the body early, as with the first half of a one-byte body.
      if (part.empty()) continue;
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      out += size;
      out.append(part);
      out += "\r\n";
    }
    out += "0\r\n\r\n";
  } else {
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
  }
  SSL_write(ssl, out.data(), static_cast<int>(out.size()));
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

std::string base64(std::string_view bytes) {
  // The length includes the terminating zero: 3 bytes need 4 characters and so 5 places.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string unbase64(std::string_view text) {
  // Decoded data is never longer than its text, so this size is enough until the real length is
  // known.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  // Newlines are skipped. As no end pointer is passed, text left over after the decoded part is an
  // error.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\n", &len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("not base64");
  out.resize(len);
  return out;
}

SigningKey::SigningKey() {
  // A repeated call returns 1, so only a negative value is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  crypto_sign_keypair(pk_.data(), sk_.data());
  randombytes_buf(id_.data(), id_.size());
}

std::string SigningKey::public_key_file() const {
  // Mark, key id and public key in a row. They are encoded once as the file's second line, and
  // then the whole file is encoded again.
  const std::string raw = "Ed" + std::string(id_.begin(), id_.end()) + std::string(pk_.begin(), pk_.end());
  return base64("untrusted comment: minisign public key made by a test\n" + base64(raw) + "\n");
}

std::string SigningKey::sign(std::string_view data, bool prehashed, const std::string& trusted_comment) const {
  if (!prehashed)
    return signature_file(reinterpret_cast<const unsigned char*>(data.data()), data.size(), false, trusted_comment);
  // The hash has the largest size the function offers, 64 bytes, and is signed in place of the
  // data.
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                     0);
  return signature_file(digest, sizeof digest, true, trusted_comment);
}

// Gives the same kind of signature as sign does with hashing, for piece repeated that many times,
// but holds only one piece in memory.
std::string SigningKey::sign_repeated(std::string_view piece, std::uint64_t repeat,
                                      const std::string& trusted_comment) const {
  crypto_generichash_state state;
  // No key is used. The length set here must match the one given to the final call.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  for (std::uint64_t i = 0; i < repeat; ++i)
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, digest, sizeof digest);
  return signature_file(digest, sizeof digest, true, trusted_comment);
}

std::string SigningKey::signature_file(const unsigned char* message, std::size_t size, bool prehashed,
                                       const std::string& trusted_comment) const {
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, message, size, sk_.data());
  const std::string sig_text(reinterpret_cast<char*>(sig), sizeof sig);
  // The second signature covers the first one and the trusted comment, so neither can be exchanged
  // without the other.
  const std::string global_message = sig_text + trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), sk_.data());
  // The mark tells a reader whether the hash (ED) or the data itself (Ed) was signed. The id is
  // the one in the public key file.
  const std::string line = std::string(prehashed ? "ED" : "Ed") + std::string(id_.begin(), id_.end()) + sig_text;
  return base64("untrusted comment: signature from a test key\n" + base64(line) + "\ntrusted comment: " +
                trusted_comment + "\n" + base64(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n");
}

// Runs fn in a thread of its own, so the dropped rights end with that thread and the caller keeps
// its own. The join lets fn use the caller's variables by reference, but an exception leaving fn
// would end the process.
void run_without_override(const std::function<void()>& fn) {
  std::thread([&] {
    // Capabilities belong to the thread when set with the raw call.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // If the rights cannot be read, fn still runs, with them unchanged.
    if (::syscall(SYS_capget, &header, data) == 0) {
      // These let root pass over file modes and ownership. The sets are arrays of 32-bit words, so
      // a number such as 1 means bit 1 of word 0. Only the effective set is cleared.
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
      ::syscall(SYS_capset, &header, data);
    }
    fn();
  }).join();
}

}  // namespace velmoran::test
