/*
 * Submits support tickets to a small HTTP server inside the test and checks both sides: the result
 * the caller gets and the request the server received. Key and base URL come from the settings
 * table, so each test writes them there first; the server's canned reply then decides the outcome.
 * Refusals are proved by the server having received nothing. Several tests also search logs,
 * errors or the archive for the API key, which must not appear there.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "commands/support/support.hpp"
#include "maintenance/diagnostics_fixture.hpp"
#include "host/http_server.hpp"
#include "helpers/invoke.hpp"

// Its own namespace: the area's files are compiled together, each with helpers of its own.
namespace support_test {

using namespace diag_test;
namespace sp = velmoran::commands::support;
using velmoran::AppError;
using velmoran::host::HttpExchange;
using velmoran::host::HttpRequest;
using velmoran::host::HttpServer;

namespace {

const std::string kKey = "sk-test-0123456789abcdef";

// The defaults describe a successful reply. A case that gives just status and body keeps the JSON
// content type.
struct Canned {
  int status = 201;
  std::string body = R"({"id":42})";
  std::string content_type = "application/json";
};

// The support service on 127.0.0.1 at a free port: answers every request with the
// canned reply and keeps what it received. Stops with the test.
struct FakeService {
  // Guards next and received: the handler uses them while the test's own thread is waiting inside
  // a submit call.
  std::mutex mu;
  Canned next;
  std::vector<HttpRequest> received;
  // The handler captures this, so the object has to stay where it was built; the mutex member
  // already rules out copying and moving. Members are destroyed in reverse order, so the server
  // goes before the reply, the list and the mutex its handler uses.
  HttpServer server{[this](const HttpRequest& rq, HttpExchange& ex) {
    Canned c;
    {
      std::lock_guard lock(mu);
      received.push_back(rq);
      c = next;
    }
    // Responds from a copy after the lock is released, so sending does not hold up answer() or
    // count().
    ex.respond(c.status, {{"Content-Type", c.content_type}}, c.body);
  }};
  std::string url;

  FakeService() {
    // Port 0 lets the system pick a free port, and start() returns the one chosen. A constructor
    // cannot use ASSERT, so a failure is thrown and gtest reports it as a failed test.
    auto port = server.start(0);
    if (!port) throw std::runtime_error(port.error());
    url = "http://127.0.0.1:" + std::to_string(*port);
  }
  void answer(Canned c) {
    std::lock_guard lock(mu);
    next = std::move(c);
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return received.size();
  }
};

// Writes straight to the settings table; a second call with the same key replaces the value, which
// the refusal test relies on. The ASSERT at the end leaves this helper only, the calling test goes
// on.
void set_setting(Store& s, const std::string& key, const std::string& value) {
  auto r = s.state.with_connection([&](velmoran::db::PooledConnection& c) -> velmoran::Status {
    auto st = c.conn().prepare("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)");
    if (!st) return std::unexpected(velmoran::from_sql_error(st.error()));
    st->bind(1, key).bind(2, value);
    if (auto e = st->run(); !e) return std::unexpected(velmoran::from_sql_error(e.error()));
    return {};
  });
  ASSERT_TRUE(r) << r.error().to_string();
}

// The parts of a multipart/form-data body: headers and content, in order.
struct Part {
  std::string headers, content;
};
std::vector<Part> parts_of(const HttpRequest& rq) {
  std::vector<Part> out;
  const std::string* ct = rq.header("content-type");
  if (ct == nullptr || ct->find("boundary=") == std::string::npos) return out;
  // The 9 is the length of "boundary=". A header ending in boundary=XYZ gives the delimiter --XYZ;
  // the value is taken up to the end of the header, unquoted.
  const std::string delim = "--" + ct->substr(ct->find("boundary=") + 9);
  std::size_t pos = rq.body.find(delim);
  while (pos != std::string::npos) {
    pos += delim.size();
    // The closing delimiter is followed by two more dashes, as in --XYZ--.
    if (rq.body.compare(pos, 2, "--") == 0) break;
    pos += 2;  // CRLF after the delimiter
    const auto head_end = rq.body.find("\r\n\r\n", pos);
    // The CRLF before a delimiter belongs to the delimiter, not to the content, so it is part of
    // the search text.
    const auto next = rq.body.find("\r\n" + delim, head_end);
    if (head_end == std::string::npos || next == std::string::npos) break;
    // The 4 skips the blank line that ends the headers: with head_end 50 and next 70 the content
    // starts at 54 and is 16 bytes long.
    out.push_back({rq.body.substr(pos, head_end - pos), rq.body.substr(head_end + 4, next - head_end - 4)});
    // Skips the CRLF to land on the delimiter itself, where the top of the loop expects pos.
    pos = next + 2;
  }
  return out;
}

}  // namespace

TEST(SupportTicket, SendsDescriptionAndArchiveAndReturnsTheTicket) {
  Store s;
  FakeService svc;
  set_setting(s, "support_api_key", kKey);
  // The trailing slash is deliberate input: the target must still come out as /tickets, without a
  // doubled slash.
  set_setting(s, "support_service_base_url", svc.url + "/");
  fs::create_directories(s.logs);
  // This file is what becomes the archive's fourth entry, logs/velmoran.log.
  velmoran::test::write_file(s.logs / "velmoran.log", "[INFO] id=3\n");
  svc.answer({201, R"({"id":42,"queue":"first-level"})", "application/json"});
  LogCapture log;

  auto r = sp::submit_support_ticket(s.app, s.state, "  Drucker streikt\n ");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->ticket_id, 42);
  EXPECT_EQ(r->message, "Ticket #42 erstellt");
  EXPECT_NE(log.all().find("[INFO][velmoran_lib::commands::support] Support ticket created: #42"), std::string::npos);
  EXPECT_EQ(log.all().find(kKey), std::string::npos);

  ASSERT_EQ(svc.count(), 1u);
  // Read without the lock: the only request has already been answered, and the count check above
  // makes the index valid.
  const HttpRequest& rq = svc.received[0];
  EXPECT_EQ(rq.method, "POST");
  EXPECT_EQ(rq.target, "/tickets");
  ASSERT_NE(rq.header("x-api-key"), nullptr);
  EXPECT_EQ(*rq.header("x-api-key"), kKey);
  const auto parts = parts_of(rq);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NE(parts[0].headers.find("name=\"description\""), std::string::npos);
  // The description arrives with its outer whitespace and line break; it is not trimmed for
  // sending.
  EXPECT_EQ(parts[0].content, "  Drucker streikt\n ");
  EXPECT_NE(parts[1].headers.find("name=\"zip\"; filename=\"diagnostics.zip\""), std::string::npos) << parts[1].headers;
  EXPECT_NE(parts[1].headers.find("Content-Type: application/zip"), std::string::npos) << parts[1].headers;
  const auto entries = entries_of(parts[1].content);
  ASSERT_EQ(names_of(entries), (std::vector<std::string>{"system_info.json", "database_stats.json",
                                                         "praxis_settings.json", "logs/velmoran.log"}));
  EXPECT_EQ(parts[1].content.find(kKey), std::string::npos);
}

TEST(SupportTicket, RepliesOtherThanATicket) {
  Store s;
  FakeService svc;
  set_setting(s, "support_api_key", kKey);
  set_setting(s, "support_service_base_url", svc.url);
  struct Case {
    Canned reply;
    AppError::Kind kind;
    std::string details;  // exact, or empty to skip
  };
  // A success status still needs a JSON object with exactly one integer id that fits 64 bits
  // signed; 9223372036854775808 is one too large. Other statuses yield the code, its reason phrase
  // and the body as text. The charset decides the decoding, so byte FC becomes ü under ISO-8859-1,
  // but a UTF-8 byte order mark overrides it: the mark is dropped and the invalid byte FF turns
  // into the replacement character.
  const Case cases[] = {
      {{200, R"({"id":"42"})"}, AppError::Kind::Network, ""},
      {{200, R"({"ticket":42})"}, AppError::Kind::Network, ""},
      {{200, R"({"id":1,"id":2})"}, AppError::Kind::Network, ""},
      {{200, R"({"id":1} x)"}, AppError::Kind::Network, ""},
      {{200, R"({"id":42.0})"}, AppError::Kind::Network, ""},
      {{200, R"({"id":9223372036854775808})"}, AppError::Kind::Network, ""},
      {{200, "[42]"}, AppError::Kind::Network, ""},
      {{500, "kaputt", "text/plain"},
       AppError::Kind::SupportService,
       "Ticket-Erstellung fehlgeschlagen: 500 Internal Server Error - kaputt"},
      {{401, "", "text/plain"},
       AppError::Kind::SupportService,
       "Ticket-Erstellung fehlgeschlagen: 401 Unauthorized - "},
      {{429, "langsam", "text/plain"},
       AppError::Kind::SupportService,
       "Ticket-Erstellung fehlgeschlagen: 429 <unknown status code> - langsam"},
      {{503, "Wartung f\xFCr 5 min", "text/plain; charset=ISO-8859-1"},
       AppError::Kind::SupportService,
       "Ticket-Erstellung fehlgeschlagen: 503 Service Unavailable - Wartung für 5 min"},
      {{400,
        "\xEF\xBB\xBF"
        "gr\xC3\xBC\xFF",
        "text/plain; charset=iso-8859-1"},
       AppError::Kind::SupportService,
       "Ticket-Erstellung fehlgeschlagen: 400 Bad Request - grü\xEF\xBF\xBD"},
      {{302, "", "text/plain"}, AppError::Kind::SupportService, "Ticket-Erstellung fehlgeschlagen: 302 Found - "},
  };
  for (const auto& c : cases) {
    svc.answer(c.reply);
    auto r = sp::submit_support_ticket(s.app, s.state, "Fehler");
    ASSERT_FALSE(r) << c.reply.body;
    EXPECT_EQ(r.error().kind(), c.kind) << c.reply.body << ": " << r.error().to_string();
    if (!c.details.empty()) {
      EXPECT_EQ(r.error().details(), c.details);
    }
    EXPECT_EQ(r.error().to_string().find(kKey), std::string::npos);
  }
  // Exactly one request per case: no error reply leads to a retry.
  EXPECT_EQ(svc.count(), std::size(cases));
}

TEST(SupportTicket, RefusedBeforeSending) {
  Store s;
  FakeService svc;
  // No key: refused before the description is looked at.
  auto no_key = sp::submit_support_ticket(s.app, s.state, "");
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().kind(), AppError::Kind::SupportService);

  set_setting(s, "support_api_key", kKey);
  auto no_url = sp::submit_support_ticket(s.app, s.state, "Fehler");
  ASSERT_FALSE(no_url);
  EXPECT_EQ(no_url.error().kind(), AppError::Kind::SupportService);

  set_setting(s, "support_service_base_url", svc.url);
  // The no-break space counts as blank too, although it is not ASCII whitespace.
  auto blank = sp::submit_support_ticket(s.app, s.state, " \n\t\u00a0\r\n ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind(), AppError::Kind::Validation);
  EXPECT_EQ(blank.error().details(), "Beschreibung darf nicht leer sein");

  // The key is sent over TLS only; plain HTTP only to this machine. Nothing is contacted.
  for (const char* url :
       {"http://example.invalid", "ftp://127.0.0.1", "nonsense", "http://127.0.0.1.example.invalid"}) {
    set_setting(s, "support_service_base_url", url);
    auto r = sp::submit_support_ticket(s.app, s.state, "Fehler");
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().kind(), AppError::Kind::SupportService) << url;
  }
  // A key that could end its header line is not sent, and not shown.
  set_setting(s, "support_service_base_url", svc.url);
  set_setting(s, "support_api_key", "abc\r\nX-Injected: 1");
  auto bad_key = sp::submit_support_ticket(s.app, s.state, "Fehler");
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().kind(), AppError::Kind::SupportService);
  EXPECT_EQ(bad_key.error().to_string().find("Injected"), std::string::npos);
  // The server was running through all refusals above, so anything sent to it would have been
  // counted. This has to be checked before it is stopped.
  EXPECT_EQ(svc.count(), 0u);

  // No service listening: a network failure, logged without the key.
  set_setting(s, "support_api_key", kKey);
  svc.server.stop();
  LogCapture log;
  auto down = sp::submit_support_ticket(s.app, s.state, "Fehler");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind(), AppError::Kind::Network);
  EXPECT_NE(log.all().find("Network error: "), std::string::npos);
  EXPECT_EQ(log.all().find(kKey), std::string::npos);

  // A locked store answers from the settings read.
  (void)s.state.clear();
  // The description is empty, yet the error is not Validation: the settings are read first.
  auto locked = sp::submit_support_ticket(s.app, s.state, "");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), AppError::Kind::DatabaseNotInitialized);
}

TEST(SupportTicket, CommandRunsAsATaskThroughTheDispatcher) {
  const auto r =
      velmoran::test::invoke({R"(["submit_support_ticket",{"description":"  "}])", R"(["submit_support_ticket",{}])"});
  ASSERT_EQ(r.size(), 2u);
  // No store was unlocked here. The first call has its argument and fails inside the command; the
  // second lacks it and is turned away before the command body runs.
  EXPECT_EQ(r[0].value["type"], "DatabaseNotInitialized") << r[0].text;
  EXPECT_FALSE(r[1].ok);
  EXPECT_FALSE(velmoran::test::reached_body(r[1])) << r[1].text;
}

}  // namespace support_test
