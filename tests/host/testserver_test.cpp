// The test server as a browser meets it, over real HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "crypto/keys.hpp"
#include "host/assets.hpp"

// Starts the real server program as a child process and checks it from outside, through curl, raw
// sockets and /proc. TestServer spawns it with a throwaway home, reads origin, port and token from
// its first output line, and ends it by closing its input. TestServerTest shares one such server
// among its tests, so what one test changes there is still in place for the next, while the memory
// test starts its own. The raw-socket helpers make connections curl would not: silent ones,
// unfinished heads and trickling bodies.
extern char** environ;

namespace velmoran::host {
namespace {

namespace fs = std::filesystem;

// libcurl hands a body over in pieces, so each is appended to the string given as
// CURLOPT_WRITEDATA. The return value must equal s * n, because libcurl takes a differing count as
// an error and aborts the transfer.
size_t append_body(char* p, size_t s, size_t n, void* u) {
  static_cast<std::string*>(u)->append(p, s * n);
  return s * n;
}

// Called once for each header line, including the status line and the blank line at the end. Those
// two carry no colon and are skipped. "Content-Type: text/html\r\n" is stored as "content-type"
// with the value "text/html".
size_t append_header(char* p, size_t s, size_t n, void* u) {
  std::string line(p, s * n);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // For an empty value only "\r\n" is left here: find_last_not_of returns npos, npos + 1 wraps
    // to 0, and the whole string is erased as wanted.
    value.erase(value.find_last_not_of("\r\n") + 1);
    static_cast<std::multimap<std::string, std::string>*>(u)->emplace(name, value);
  }
  return s * n;
}

// Shared between the reader thread and the test. Only the atomic flag may be read while the reader
// runs; data belongs to the reader until it is joined.
struct Stream {
  std::string data;
  std::atomic<bool>* connected;
};

// Reads the event stream until one complete event has arrived.
size_t append_until_event(char* p, size_t sz, size_t n, void* u) {
  auto* st = static_cast<Stream*>(u);
  st->data.append(p, sz * n);
  if (st->data.find(": connected") != std::string::npos) st->connected->store(true);
  // Returning 0 for a non-empty piece makes libcurl abort, which is how the reader leaves a stream
  // that has no end of its own. The search runs over all data so far, because an event may arrive
  // split over several pieces.
  return st->data.find("\n\ndata: ") != std::string::npos && st->data.ends_with("\n\n") ? 0 : sz * n;
}

struct Response {
  long status = 0;
  std::multimap<std::string, std::string> headers;  // lower-case names
  std::string body;
  // The name must be given in lower case, as append_header stores it. A missing header gives an
  // empty string, so a test that must tell missing from empty has to count the entries in headers.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

class TestServer {
 public:
  // Returns only once the server has printed its address, so a constructed TestServer can be asked
  // at once. A failed step or an unexpected first line throws.
  TestServer() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velmoran-ts-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    home_ = tmpl;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      // The inherited HOME and XDG_ entries are dropped before new ones are added. Otherwise the
      // child would get two entries for one name, and could work in the real user's folders.
      if (!v.starts_with("HOME=") && !v.starts_with("XDG_")) env.push_back(v);
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
    env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    std::vector<char*> envp;
    // envp points into the strings of env, so env must not grow or change from here until the
    // spawn. The null pointer marks the end of the list.
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // Without this the child would itself hold the writing end of its own input, and closing
    // stdin_ in the test would never show it an end of file.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string bin = std::string(VELMORAN_TEST_BIN_DIR) + "/velmoran-testserver";
    char* argv[] = {bin.data(), nullptr};
    if (posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv, envp.data()) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // The parent gives up its copy of the child's output end. If the server dies before printing a
    // line, the read below then sees end of file instead of blocking.
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    std::smatch m;
    if (!std::regex_match(
            line, m, std::regex("velmoran-testserver listening (http://127\\.0\\.0\\.1:(\\d+))/ token ([0-9a-f]{64})")))
      throw std::runtime_error("unexpected first line: " + line);
    origin_ = m[1];
    port_ = m[2];
    token_ = m[3];
  }

  ~TestServer() {
    close(stdin_);  // the server ends when its input closes
    int status = 0;
    // Gives the server up to 200 waits of 50 ms, about 10 seconds, to end by itself. waitpid
    // returns 0 as long as it still runs. Once this loop has reaped it, the call below returns -1,
    // so no signal goes to a process id that may already be in use again.
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(50'000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    fs::remove_all(home_);
  }

  const std::string& origin() const { return origin_; }
  pid_t pid() const { return pid_; }
  // Has to fit the XDG_DATA_HOME set in the constructor; the memory test reads the key file from
  // here.
  fs::path data_dir() const { return home_ / "data" / "com.example.velmoran"; }
  const std::string& port() const { return port_; }
  const std::string& token() const { return token_; }

  // Sends one request. `headers` replace curl's own ("Host: …" too).
  Response request(const std::string& method, const std::string& path, std::vector<std::string> headers = {},
                   const std::string& body = "", bool with_token = true) const {
    Response r;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, (origin_ + path).c_str());
    // "*" turns off any proxy the environment names, so the request goes straight to the server on
    // 127.0.0.1.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (with_token) curl_easy_setopt(curl, CURLOPT_COOKIE, ("velmoran-token=" + token_).c_str());
    // HEAD needs NOBODY: with a mere custom method name curl would go on to wait for the body that
    // Content-Length announces.
    if (method == "HEAD")
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST") {
      // libcurl keeps only the pointer to the post data, so body must live until the transfer is
      // done. The explicit size lets it contain null bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    // A transfer that failed gets the negative curl code as its status, for example -28 for a
    // timeout, which cannot be mistaken for an HTTP status.
    if (rc != CURLE_OK) r.status = -rc;
    return r;
  }

  // Expects HTTP 200 even for calls that are refused: the outcome is in the "ok" and "value"
  // members of the answer. Text that is not JSON gives a discarded value instead of an exception,
  // so the caller's comparison fails and the test run goes on.
  nlohmann::json invoke(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) const {
    const Response r = request("POST", "/__velmoran/invoke", {"Content-Type: application/json"},
                               nlohmann::json{{"cmd", cmd}, {"args", args}}.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return nlohmann::json::parse(r.body, nullptr, false);
  }

 private:
  fs::path home_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string origin_, port_, token_;
};

class TestServerTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each, so the tests share one process,
  // one token and one data folder.
  static void SetUpTestSuite() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    server_ = new TestServer();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static TestServer* server_;
};
TestServer* TestServerTest::server_ = nullptr;

TEST_F(TestServerTest, EntryPageScriptAndFont) {
  const TestServer& s = *server_;
  std::string script_path;
  for (const char* path : {"/", "/index.html"}) {
    const Response r = s.request("GET", path);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.header("content-type"), "text/html") << path;
    EXPECT_EQ(r.headers.count("content-security-policy"), 1u) << path;
    EXPECT_EQ(r.header("access-control-allow-origin"), s.origin());
    std::smatch m;
    const std::string body = r.body;
    // The page names its script relative to itself, as in src="./assets/x.js". The group leaves
    // out the dot, so the match can be requested as a path.
    ASSERT_TRUE(std::regex_search(body, m, std::regex("src=\"\\.(/assets/[^\"]+\\.js)\"")));
    script_path = m[1];
    const Response js = s.request("GET", script_path);
    ASSERT_EQ(js.status, 200);
    const std::string csp = r.header("content-security-policy");
    const std::regex hashes("'sha256-[^']+'");
    EXPECT_GE(std::distance(std::sregex_iterator(csp.begin(), csp.end(), hashes), std::sregex_iterator()), 1) << csp;
    const auto scripts = csp.find("script-src 'self' ");
    ASSERT_NE(scripts, std::string::npos) << csp;
    // The hash is computed from the script as it was served and searched from script-src onwards,
    // so one that stands only in an earlier directive does not count.
    EXPECT_NE(csp.find(sha256_source(js.body), scripts), std::string::npos) << csp;
  }
  const Response entry = s.request("GET", "/");
  const Response deep = s.request("GET", "/rechnungen/12");
  EXPECT_EQ(deep.status, 200);
  EXPECT_EQ(deep.header("content-type"), "text/html");
  // Only the sizes are compared, since the nonce makes the text of two answers differ.
  EXPECT_EQ(deep.body.size(), entry.body.size()) << "the entry page (with its own nonce)";

  const Response js = s.request("GET", script_path);
  const Response js_v = s.request("GET", script_path + "?v=1");
  EXPECT_EQ(js_v.status, 200);
  EXPECT_EQ(js_v.header("content-type"), "text/javascript");
  EXPECT_EQ(js_v.body, js.body);

  std::smatch m;
  const Response css = s.request(
      "GET",
      std::regex_search(entry.body, m, std::regex("href=\"\\.(/assets/[^\"]+\\.css)\"")) ? m[1].str() : "/missing.css");
  ASSERT_EQ(css.status, 200);
  // Takes the bare file name from several ways of writing the address: url(./x.woff2) and
  // url(/assets/x.woff2) both give x.woff2, which is then requested below /assets/.
  ASSERT_TRUE(std::regex_search(css.body, m, std::regex("url\\(\\.?/?(?:assets/)?([^)]+\\.woff2)\\)")));
  const Response font = s.request("GET", "/assets/" + m[1].str());
  EXPECT_EQ(font.status, 200);
  EXPECT_EQ(font.header("content-type"), "font/woff2");
  EXPECT_EQ(font.body.substr(0, 4), "wOF2");
}

TEST_F(TestServerTest, RequestsFromElsewhereAreRefused) {
  const TestServer& s = *server_;
  const std::string json = "Content-Type: application/json";
  const std::string call = R"({"cmd":"plugin:app|version"})";
  struct Case {
    const char* what;
    Response r;
    long status;
  };
  // The requests are sent while the array is being filled, in the order written; the loop
  // afterwards only compares. Rows that pass false send no cookie of their own, so the row's
  // header is the sole credential. "Content-Type:" without a value makes curl leave out the header
  // it would otherwise add to a POST.
  const Case cases[] = {
      {"no token", s.request("GET", "/", {}, "", false), 401},
      {"wrong token", s.request("GET", "/", {"Cookie: velmoran-token=0000"}, "", false), 401},
      {"token as header", s.request("GET", "/", {"X-Velmoran-Token: " + s.token()}, "", false), 200},
      {"another host name", s.request("GET", "/", {"Host: evil.example:" + s.port()}), 403},
      {"another port", s.request("GET", "/", {"Host: 127.0.0.1:1"}), 403},
      {"localhost", s.request("GET", "/", {"Host: localhost:" + s.port()}), 200},
      {"foreign origin", s.request("POST", "/__velmoran/invoke", {json, "Origin: http://evil.example"}, call), 403},
      {"own origin", s.request("POST", "/__velmoran/invoke", {json, "Origin: " + s.origin()}, call), 200},
      {"form post", s.request("POST", "/__velmoran/invoke", {"Content-Type: text/plain"}, call), 415},
      {"no content type", s.request("POST", "/__velmoran/invoke", {"Content-Type:"}, call), 415},
      {"json with charset",
       s.request("POST", "/__velmoran/invoke", {"Content-Type: application/json; charset=utf-8"}, call), 200},
      {"GET invoke", s.request("GET", "/__velmoran/invoke"), 405},
      {"malformed call", s.request("POST", "/__velmoran/invoke", {json}, "[1]"), 400},
      {"DELETE an asset", s.request("DELETE", "/index.html"), 405},
      {"HEAD an asset", s.request("HEAD", "/index.html"), 200},
  };
  for (const auto& c : cases) EXPECT_EQ(c.r.status, c.status) << c.what << ": " << c.r.body;
}

TEST_F(TestServerTest, CallsPassThePagePermissions) {
  const TestServer& s = *server_;
  EXPECT_EQ(s.invoke("plugin:app|version"), (nlohmann::json{{"ok", true}, {"value", "0.6.1"}}));
  EXPECT_EQ(s.invoke("plugin:dialog|ask"),
            (nlohmann::json{{"ok", false}, {"value", "Command plugin:dialog|ask not allowed by ACL"}}));
  EXPECT_EQ(s.invoke("plugin:process|exit"),
            (nlohmann::json{{"ok", false}, {"value", "Command plugin:process|exit not allowed by ACL"}}));
  EXPECT_EQ(s.invoke("get_patientz"), (nlohmann::json{{"ok", false}, {"value", "Command get_patientz not found"}}));
  // Both outcomes are accepted: a boolean on success or an error object. What matters is that the
  // call got past the permission check, whose refusals are plain strings.
  const auto own = s.invoke("is_database_initialized");
  EXPECT_TRUE(own["ok"] == true ? own["value"].is_boolean() : own["value"].is_object()) << own;
}

TEST_F(TestServerTest, DeeplyNestedArgumentsAreRefusedAndTheServerKeepsAnswering) {
  const TestServer& s = *server_;
  const int depth = 100000;
  // The nested arrays are written out as text, 100000 deep against the limit of 128 in the
  // expected message. The later call shows that the process survived reading them.
  const std::string body =
      R"({"cmd":"get_patient","args":{"id":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  const auto r = s.request("POST", "/__velmoran/invoke", {"Content-Type: application/json"}, body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false),
            (nlohmann::json{{"ok", false},
                            {"value", "invalid args `id` for command `get_patient`: nested deeper than 128 levels"}}));
  EXPECT_EQ(s.invoke("plugin:app|version")["ok"], true);
}

TEST_F(TestServerTest, EventsStreamAsServerSentEvents) {
  const TestServer& s = *server_;
  std::atomic<bool> connected{false};
  Stream stream{"", &connected};
  std::thread reader([&] {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, (s.origin() + "/__velmoran/events").c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_COOKIE, ("velmoran-token=" + s.token()).c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_until_event);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &stream);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
  });
  // Waits up to 600 times 50 ms, 30 seconds, for the stream to be open. An event emitted earlier
  // could be missed by the reader, which would then wait until its own timeout.
  for (int i = 0; i < 600 && !connected.load(); ++i) usleep(50'000);
  ASSERT_TRUE(connected.load());
  const auto id = s.invoke("plugin:event|listen", {{"event", "sse-test"}});
  ASSERT_EQ(id["ok"], true) << id;
  EXPECT_EQ(s.invoke("plugin:event|emit", {{"event", "sse-test"}, {"payload", {{"n", 1}}}})["ok"], true);
  // The reader ends when the event arrives or after its 60 seconds. Only after the join may
  // stream.data be read here.
  reader.join();
  EXPECT_NE(stream.data.find(R"(data: {"event":"sse-test","payload":{"n":1}})"), std::string::npos) << stream.data;
  EXPECT_EQ(s.invoke("plugin:event|unlisten", {{"event", "sse-test"}, {"eventId", id["value"]}})["ok"], true);
}

// A connection to the server that sends `text` (maybe nothing) and then waits.
int idle_connection(const std::string& port, const std::string& text = "") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // MSG_NOSIGNAL turns a connection the server has already closed into an error return; otherwise
  // SIGPIPE would end the test program.
  if (!text.empty()) (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  return fd;
}

// Whether the server closed `fd` within `ms`.
bool closed_by_server(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char c;
  // poll also reports a socket as readable when the peer has closed it, so recv decides: 0 or an
  // error means closed, while a byte of answer means it was still in use and gives false.
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(TestServerTest, IdleConnectionsNeverCrowdOutARequest) {
  const TestServer& s = *server_;
  // More idle connections than there are places: silent ones and one whose head never ends.
  std::vector<int> idle;
  // Even numbers send a head without its final blank line, odd ones send nothing. So idle.front()
  // is an unfinished head and idle.back() a silent connection.
  for (int i = 0; i < 80; ++i) idle.push_back(idle_connection(s.port(), i % 2 ? "" : "GET / HTTP/1.1\r\nHost: x"));
  ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
  const auto r = s.request("GET", "/index.html");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(s.invoke("plugin:app|version")["value"], "0.6.1");
  // The oldest idle ones gave their places; the newest are closed once idle too long.
  EXPECT_TRUE(closed_by_server(idle.front(), 1000));
  EXPECT_TRUE(closed_by_server(idle.back(), 10'000));
  for (int fd : idle) ::close(fd);
}

// How often `needle` occurs in the memory of process `pid` (its readable mappings).
std::size_t copies_in_memory(pid_t pid, const std::string& needle) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) {
    // Reported as a failure because the 0 returned next would otherwise pass for "no copies
    // found".
    ADD_FAILURE() << "cannot read the memory of " << pid;
    return 0;
  }
  std::size_t found = 0;
  std::string line, data;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r') continue;
    if (line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
    data.resize(to - from);
    const ssize_t n = ::pread(mem, data.data(), data.size(), static_cast<off_t>(from));
    if (n <= 0) continue;
    // The buffer is reused for each mapping, and pread may fill only part of it. Matches that
    // start at or after n are ignored, since those bytes were not read from this mapping.
    for (auto at = data.find(needle); at != std::string::npos && at < static_cast<std::size_t>(n);
         at = data.find(needle, at + 1))
      ++found;
  }
  ::close(mem);
  return found;
}

// The password once it has been used, and after a password change the old and the
// new password: nowhere in the server's memory. Nor, once the store is locked, is
// the master key, which passes through SQLite's memory in the clear whenever a key
// file is written or read: at the creation, at an unlock, at a password change.
TEST(TestServerMemory, SecretsAreWipedOnceUsed) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TestServer s;
  const std::string first = "Erstes-Geheimnis-0815-lang", second = "Zweites-Geheimnis-4711-lang";
  ASSERT_EQ(s.invoke("init_database", {{"password", first}})["ok"], true);
  ASSERT_EQ(s.invoke("lock_database")["ok"], true);
  EXPECT_EQ(copies_in_memory(s.pid(), first), 0u) << "the password after the lock";
  // Reads the key in the test's own process, from the file the server wrote. This gives the bytes
  // to search for without putting them into the server's memory.
  const auto master_key = crypto::read_master_key(s.data_dir() / "password.key", first);
  ASSERT_TRUE(master_key) << master_key.error().to_string();
  EXPECT_EQ(copies_in_memory(s.pid(), *master_key), 0u) << "the master key after the creation";

  ASSERT_EQ(s.invoke("init_database", {{"password", first}})["ok"], true);
  ASSERT_EQ(s.invoke("lock_database")["ok"], true);
  EXPECT_EQ(copies_in_memory(s.pid(), *master_key), 0u) << "the master key after an unlock";

  // The store is still locked from the step before, so no further lock is needed before the
  // searches.
  ASSERT_EQ(s.invoke("change_database_password", {{"oldPassword", first}, {"newPassword", second}})["ok"], true);
  EXPECT_EQ(copies_in_memory(s.pid(), first), 0u) << "the old password";
  EXPECT_EQ(copies_in_memory(s.pid(), second), 0u) << "the new password";
  EXPECT_EQ(copies_in_memory(s.pid(), *master_key), 0u) << "the master key after a password change";
}

// The rest of what the server answered on `fd`, waiting at most `ms` for it to close.
std::string answer_of(int fd, int ms) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The wait starts anew with each piece received, so ms limits the silence between pieces. What
    // has arrived by then is returned, possibly nothing.
    if (::poll(&p, 1, ms) <= 0) return got;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// Clients that send a whole request head and then trickle the body: with the
// token they hold no place another call could not take, and their body must come
// within its deadline; without the token they are answered on the head alone.
TEST_F(TestServerTest, SlowBodiesNeverLockOutCalls) {
  const TestServer& s = *server_;
  const std::string body = R"({"cmd":"plugin:app|version","args":{}})";
  // Builds a complete head plus the first byte of the body. Content-Length announces all 38 bytes,
  // so the server is left waiting for the other 37.
  const auto head = [&](bool token) {
    return "POST /__velmoran/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + s.port() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           (token ? "Cookie: velmoran-token=" + s.token() + "\r\n" : std::string()) + "\r\n" + body.substr(0, 1);
  };
  std::vector<int> slow;
  for (int i = 0; i < 64; ++i) slow.push_back(idle_connection(s.port(), head(true)));
  ASSERT_EQ(std::count(slow.begin(), slow.end(), -1), 0);
  const int stranger = idle_connection(s.port(), head(false));
  ASSERT_GE(stranger, 0);
  EXPECT_TRUE(answer_of(stranger, 10'000).starts_with("HTTP/1.1 401 ")) << "refused before its body";
  ::close(stranger);

  // Each round sends one more byte on a different slow connection, which then has 2 of its 38
  // bytes, and makes a complete call beside it. The last connection gets nothing more and is the
  // one checked for the deadline.
  for (int i = 0; i < 8; ++i) {
    (void)::send(slow[static_cast<std::size_t>(i)], body.data() + 1, 1, MSG_NOSIGNAL);  // still trickling
    const auto r = s.request("POST", "/__velmoran/invoke", {"Content-Type: application/json"}, body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body)["value"], "0.6.1");
  }
  // A trickle that does not finish in time is dropped without an answer to it.
  const std::string last = answer_of(slow.back(), 60'000);
  EXPECT_EQ(last.find("0.6.1"), std::string::npos) << last;
  for (int fd : slow) ::close(fd);
}

// The most memory process `pid` has held so far, in KiB.
long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// With the token, streams left open and bodies that declare the most a body may
// hold and send one byte: the server's memory stays near what it was (a body's
// buffer grows as it arrives), and the page's calls are still answered.
TEST_F(TestServerTest, OpenStreamsAndLargeSlowBodiesHoldLittleAndLockOutNoCall) {
  const TestServer& s = *server_;
  // One call before the first measurement, so that what an ordinary call needs is already part of
  // the baseline.
  ASSERT_EQ(s.invoke("plugin:app|version")["ok"], true);
  const long before = peak_kib(s.pid());
  const std::string cookie = "Cookie: velmoran-token=" + s.token() + "\r\n";
  const std::string host = "Host: 127.0.0.1:" + s.port() + "\r\n";
  std::vector<int> streams, bodies;
  // Each stream is read until the server's greeting, so all 64 are really open before the bodies
  // follow.
  for (int i = 0; i < 64; ++i) {
    streams.push_back(idle_connection(s.port(), "GET /__velmoran/events HTTP/1.1\r\n" + host + cookie + "\r\n"));
    std::string got;
    char buf[256];
    for (pollfd p{streams.back(), POLLIN, 0};
         got.find(": connected") == std::string::npos && ::poll(&p, 1, 10'000) > 0;) {
      const ssize_t n = ::recv(streams.back(), buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(got.find(": connected"), std::string::npos) << "stream " << i << ": " << got;
  }
  // Each body declares 64 MiB and sends one byte. Buffers of the declared size would come to 4 GiB
  // for the 64 connections, while the check at the end allows 64 MiB of growth in total.
  for (int i = 0; i < 64; ++i)
    bodies.push_back(idle_connection(s.port(), "POST /__velmoran/invoke HTTP/1.1\r\n" + host + cookie +
                                                   "Content-Type: application/json\r\nContent-Length: " +
                                                   std::to_string(64 * 1024 * 1024) + "\r\n\r\n{"));
  ASSERT_EQ(std::count(bodies.begin(), bodies.end(), -1), 0);
  EXPECT_EQ(s.invoke("plugin:app|version")["value"], "0.6.1");
  // The bodies end unfinished: the server gives up each and wipes its buffer.
  for (int fd : bodies) ::shutdown(fd, SHUT_WR);
  // Only the sending side was shut down, so the server's own close can still be seen here. The
  // peak is measured after that, so it covers the giving up and wiping too.
  for (int fd : bodies) EXPECT_TRUE(closed_by_server(fd, 15'000));
  EXPECT_EQ(s.invoke("plugin:app|version")["value"], "0.6.1");
  const long after = peak_kib(s.pid());
  EXPECT_LT(after - before, 64 * 1024) << "peak grew from " << before << " KiB to " << after << " KiB";
  for (int fd : bodies) ::close(fd);
  for (int fd : streams) ::close(fd);
}

}  // namespace
}  // namespace velmoran::host
