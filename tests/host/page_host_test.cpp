/*
 * Sends calls to the page host as the page would and checks both the reply and what happened
 * behind it. The fixture puts a recorder in place of the system opener, a small function in place
 * of the command dispatcher and a list in place of the page that receives events. A plugin call
 * has to pass the permission table before its component sees it; other names go to the dispatcher.
 * Events emitted on the application come back through the function attached in the constructor.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "host/application.hpp"
#include "host/page_host.hpp"

namespace velmoran::host {
namespace {

// Opens nothing and notes each request, so a call that was refused shows as a missing entry.
class RecordingOpener final : public SystemOpener {
 public:
  std::vector<std::string> opened;
  std::expected<void, std::string> open_url(const std::string& url) override {
    opened.push_back("url " + url);
    return {};
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& p) override {
    opened.push_back("path " + p.string());
    return {};
  }
  std::expected<void, std::string> reveal(const std::vector<std::filesystem::path>& paths) override {
    // Notes the first path only, and needs at least one.
    opened.push_back("reveal " + paths.front().string());
    return {};
  }
};

struct PageHostTest : ::testing::Test {
  Application app;
  PermissionTable table = build_page_permissions();
  RecordingOpener opener;
  std::vector<std::string> dispatched;
  std::vector<nlohmann::json> events;
  // Declared last because it is built from the members above and its dispatcher writes to
  // `dispatched`: members are made in this order and destroyed in reverse.
  PageHost page{app,
                {"Velmoran", "0.6.1", "com.example.velmoran"},
                table,
                [this](Call call, Responder respond) {
                  // Returning false says that the command is unknown; the host then answers "not
                  // found" itself, so `respond` must not be called here.
                  if (call.name != "get_patients") return false;
                  dispatched.push_back(call.name);
                  respond(Reply::resolve(nlohmann::json::array()));
                  return true;
                },
                opener,
                "/nonexistent/cache/com.example.velmoran"};

  PageHostTest() {
    page.attach([this](const nlohmann::json& m) { events.push_back(m); });
  }

  // Without a caller argument the call comes from the main window on its own page. The reply has
  // to arrive before `handle` returns, since it is stored in local variables, and exactly once.
  Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object(), Caller caller = {}) {
    Reply out;
    int answers = 0;
    page.handle(Call{name, std::move(args)}, caller, [&](Reply r) {
      out = std::move(r);
      ++answers;
    });
    EXPECT_EQ(answers, 1) << name;
    return out;
  }
};

TEST_F(PageHostTest, OwnCommandsGoToTheDispatcherFromAnyWindow) {
  // The dispatcher's commands are not bound to a window, while the plugin call below is refused to
  // the same caller.
  EXPECT_TRUE(call("get_patients", {}, Caller{"other", "other", true}).ok);
  EXPECT_EQ(dispatched, std::vector<std::string>{"get_patients"});
  const Reply r = call("get_patientz");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Command get_patientz not found");
  EXPECT_EQ(call("plugin:app|version", {}, Caller{"other", "other", true}).value,
            "Command plugin:app|version not allowed by ACL");
}

TEST_F(PageHostTest, AppComponent) {
  EXPECT_EQ(call("plugin:app|version").value, "0.6.1");
  EXPECT_EQ(call("plugin:app|name").value, "Velmoran");
  EXPECT_EQ(call("plugin:app|identifier").value, "com.example.velmoran");
  const Reply updater = call("plugin:updater|check");
  EXPECT_FALSE(updater.ok);
  // The table grants this command, so the reply is "not available" rather than "not allowed by
  // ACL": no component answers it.
  EXPECT_EQ(updater.value, "Command plugin:updater|check not available");
}

TEST_F(PageHostTest, OpenerAppliesItsScopes) {
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.org"}}).ok);
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).value,
            "Not allowed to open url file:///etc/passwd");
  // The address alone would pass, as the first call shows; naming a program to open it with is
  // what gets refused.
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.org"}, {"with", "firefox"}}).ok, false);
  EXPECT_EQ(call("plugin:opener|open_url", {}).value,
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ(call("plugin:opener|open_path", {{"path", "/etc/passwd"}}).value, "Not allowed to open path /etc/passwd");
  EXPECT_TRUE(call("plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp"}}}).ok);
  EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", {{"paths", {"/no/such/file"}}}).ok);
  // Only the two admitted calls reached the opener, so the refusals came before anything was
  // opened.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"url https://example.org", "reveal /tmp"}));
}

TEST_F(PageHostTest, EventsReachThePageWhileItListens) {
  app.emit("transcription-update", {{"text", "früh"}});
  EXPECT_TRUE(events.empty()) << "no listener yet";
  const Reply id = call("plugin:event|listen", {{"event", "transcription-update"}, {"target", {{"kind", "Any"}}}});
  ASSERT_TRUE(id.ok && id.value.is_number_unsigned());
  app.emit("transcription-update", {{"text", "früh"}});
  // Nobody listens for this name, so the count below stays at one.
  app.emit("dictation-status", true);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (nlohmann::json{{"event", "transcription-update"}, {"payload", {{"text", "früh"}}}}));

  EXPECT_TRUE(call("plugin:event|emit", {{"event", "transcription-update"}, {"payload", 2}}).ok);
  EXPECT_TRUE(call("plugin:event|emit_to", {{"target", "elsewhere"}, {"event", "transcription-update"}}).ok);
  // The second event comes from `emit`; a wrongly delivered `emit_to` would make it three.
  EXPECT_EQ(events.size(), 2u) << "emit reaches the page, emit_to another window does not";

  // Takes the id that `listen` returned, together with the event's name.
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "transcription-update"}, {"eventId", id.value}}).ok);
  app.emit("transcription-update", 3);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "bad name!"}}).ok);

  call("plugin:event|listen", {{"event", "x"}});
  page.reset_listeners();
  EXPECT_FALSE(page.listening("x")) << "a reloaded page has no listeners";
}

TEST_F(PageHostTest, ResourcesClose) {
  const auto rid = page.add_resource(std::make_shared<int>(1));
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok);
  // A closed id gives a null pointer, and closing it again is an error rather than a silent
  // success.
  EXPECT_EQ(page.resource(rid), nullptr);
  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}).value, "resource id " + std::to_string(rid) + " is invalid");
}

}  // namespace
}  // namespace velmoran::host
