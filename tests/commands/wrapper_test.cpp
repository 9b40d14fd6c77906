#include <string>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "host/application.hpp"

using namespace velmoran;

namespace {

host::Reply call(host::Application& app, const std::string& name, nlohmann::json args, bool raw = false) {
  host::Call c;
  c.name = name;
  c.args = std::move(args);
  c.raw_body = raw;
  return app::run_command(app, c);
}

}  // namespace

// Without the start-up hook no state is registered: the first state a command
// takes is named, before any argument is looked at.
TEST(Wrapper, MissingStateIsRefusedByItsKey) {
  host::Application app;
  struct Case {
    const char* command;
    const char* key;
  };
  for (const auto& c : {Case{"get_patient", "dbState"}, Case{"stop_dictation", "state"},
                        Case{"restore_backup", "dbState"}, Case{"is_dictating", "state"}}) {
    const auto r = call(app, c.command, nlohmann::json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "state not managed for field `" + std::string(c.key) + "` on command `" + c.command +
                           "`. You must call `.manage()` before using this command");
  }
  // A command that takes only the application handle needs no state.
  EXPECT_EQ(call(app, "has_gpu_support", {}).value, false);
}

TEST(Wrapper, BytesPayloadIsRefusedForEveryArgumentButNotWithoutArguments) {
  host::Application app;
  app::setup_hook(app);
  auto r = call(app, "get_audit_logs", nullptr, true);
  EXPECT_EQ(r.value,
            "invalid args `limit` for command `get_audit_logs`: command get_audit_logs expected a value for "
            "key limit but the IPC call used a bytes payload");
  r = call(app, "get_patients", nullptr, true);
  EXPECT_TRUE(r.value.is_object()) << r.value.dump();  // reached its body
}
