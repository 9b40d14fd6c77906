// The page's updater and process commands through the page host, against the
// HTTPS fixture: the update record, the progress channel, the restart request.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "host/application.hpp"
#include "host/page_host.hpp"
#include "host/updater.hpp"
#include "helpers/temp_dir.hpp"
#include "updater/fixture.hpp"

namespace velmoran::host {
namespace {

namespace fs = std::filesystem;

// Each call reports success without starting anything, so a test run opens no browser or file
// manager.
class NoOpener final : public SystemOpener {
 public:
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<void, std::string> open_path(const fs::path&) override { return {}; }
  std::expected<void, std::string> reveal(const std::vector<fs::path>&) override { return {}; }
};

// The members are built from top to bottom, so dir comes before the server and the paths made from
// it. page is declared after up and therefore destroyed first, since it is handed a bare pointer
// to that updater.
struct PageUpdater : ::testing::Test {
  test::TempDir dir;
  test::HttpsFixture feed{dir.path()};
  test::SigningKey key;
  fs::path exe = dir / "velmoran";
  Application app;
  PermissionTable table = build_page_permissions();
  NoOpener opener;
  std::unique_ptr<updater::Updater> up;
  // The handler returns false for every call and never uses its responder, so no reply seen in
  // these tests comes from it.
  PageHost page{app,    {"Velmoran", "0.6.1", "com.example.velmoran"},
                table,  [](Call, Responder) { return false; },
                opener, dir / "cache"};
  // Guards events, which the attached callback fills and the tests read.
  std::mutex mu;
  std::vector<nlohmann::json> events;
  const std::string program = "#!/bin/sh\necho 0.6.2\n";

  PageUpdater() {
    std::ofstream(exe) << "old";
    updater::Settings s;
    s.endpoints = {feed.url("/update?v={{current_version}}")};
    s.pubkey = key.public_key_file();
    s.current_version = "0.6.1";
    s.user_agent = "Velmoran-updater/0.6.1";
    s.executable = exe;
    s.ca_file = feed.ca_file();
    up = std::make_unique<updater::Updater>(s);
    page.set_updater(up.get());
    page.attach([this](const nlohmann::json& m) {
      std::lock_guard lock(mu);
      events.push_back(m);
    });
  }

  // Turns the callback answer into a return value by waiting on a promise. A promise takes one
  // value, so a second answer would throw, and a command that never answers would block the test
  // here.
  Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    std::promise<Reply> answer;
    page.handle(Call{name, std::move(args)}, Caller{}, [&](Reply r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }
};

TEST_F(PageUpdater, CheckGivesTheUpdateRecordAndInstallReportsProgress) {
  // Status 204 means that there is no update: a successful reply with a null value, not an error.
  feed.route("/update", {204, ""});
  const Reply none = call("plugin:updater|check");
  ASSERT_TRUE(none.ok) << none.value.dump();
  EXPECT_TRUE(none.value.is_null());

  // The signature uses the default trusted comment, which names 0.6.2 for linux-x86_64, so the
  // version and platform here have to agree with that text.
  const nlohmann::json release = {
      {"version", "0.6.2"},
      {"notes", "Neue Funktionen"},
      {"pub_date", "2026-12-01T10:00:00Z"},
      {"platforms", {{"linux-x86_64", {{"url", feed.url("/velmoran-0.6.2")}, {"signature", key.sign(program)}}}}}};
  feed.route("/update", {200, release.dump()});
  feed.route("/velmoran-0.6.2", {200, program, "application/octet-stream"});
  const Reply found = call("plugin:updater|check");
  ASSERT_TRUE(found.ok) << found.value.dump();
  const auto rid = found.value["rid"].get<std::uint32_t>();
  // Compared as text, so the order of the keys counts too, and rawJson has to carry the whole
  // release.
  EXPECT_EQ(found.value.dump(), nlohmann::ordered_json({{"rid", rid},
                                                        {"currentVersion", "0.6.1"},
                                                        {"version", "0.6.2"},
                                                        {"date", "2026-12-01T10:00:00Z"},
                                                        {"body", "Neue Funktionen"},
                                                        {"rawJson", release}})
                                    .dump());

  // The page listens under the name it later passes as onEvent, and does so before the
  // installation begins, so that Started is not missed.
  EXPECT_TRUE(call("plugin:event|listen", {{"event", "update-progress-1"}}).ok);
  const Reply installed = call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", "update-progress-1"}});
  ASSERT_TRUE(installed.ok) << installed.value.dump();
  std::ifstream in(exe);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), program);
  {
    std::lock_guard lock(mu);
    // The program is 21 bytes and arrives as one chunk, so Started and Progress both carry 21.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0],
              (nlohmann::json{{"event", "update-progress-1"},
                              {"payload", {{"event", "Started"}, {"data", {{"contentLength", program.size()}}}}}}));
    EXPECT_EQ(events[1]["payload"],
              (nlohmann::json{{"event", "Progress"}, {"data", {{"chunkLength", program.size()}}}}));
    EXPECT_EQ(events[2]["payload"], (nlohmann::json{{"event", "Finished"}}));
  }
  // The handle is released by the page.
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok);
  // A closed id no longer leads to the release, so even a file already downloaded cannot be
  // installed through it.
  EXPECT_FALSE(call("plugin:updater|install", {{"rid", rid}}).ok);
}

TEST_F(PageUpdater, FailuresRejectWithTheUpdatersText) {
  feed.route("/update",
             {200, nlohmann::json{{"version", "0.7.0"}, {"url", feed.url("/f")}, {"signature", "x"}}.dump()});
  const Reply found = call("plugin:updater|check");
  ASSERT_TRUE(found.ok);
  const auto rid = found.value["rid"];
  // Nothing is routed at /f, yet the text is about the signature: "x" is refused before the
  // outcome of a transfer could be reported.
  const Reply refused = call("plugin:updater|download_and_install", {{"rid", rid}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "signature: not valid base64");
  // The id still works after the failed download; what is missing is a file to install.
  const Reply early = call("plugin:updater|install", {{"rid", rid}});
  EXPECT_EQ(early.value, "The update has not been downloaded");
  EXPECT_EQ(call("plugin:updater|download", {{"rid", 999}}).value, "resource id 999 is invalid");
  EXPECT_EQ(call("plugin:updater|check", {{"allowDowngrades", true}}).value, "Downgrades are not allowed");
  std::ifstream in(exe);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

TEST_F(PageUpdater, RestartIsGrantedAndEndsTheLoopForTheExitPath) {
  int quits = 0;
  app.set_quit([&] { ++quits; });
  const Reply restart = call("plugin:process|restart");
  EXPECT_TRUE(restart.ok);
  EXPECT_TRUE(app.restart_requested());
  EXPECT_EQ(quits, 1);
  // The table grants restart but not exit, so the refusal names the command.
  EXPECT_EQ(call("plugin:process|exit").value, "Command plugin:process|exit not allowed by ACL");
}

}  // namespace
}  // namespace velmoran::host
