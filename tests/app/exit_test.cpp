/*
 * Runs the application's start-up and exit inside the test process, with a temporary folder as
 * home. A task is left running in the pool across the exit, then a command goes to the handler and
 * has to come back refused. The log file and the backup folder are looked at last, once file
 * logging is shut down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "db/database_state.hpp"
#include "host/application.hpp"
#include "host/logging.hpp"
#include "helpers/temp_dir.hpp"
#include "transcribe/dictation_state.hpp"

using namespace velmoran;
namespace vt = velmoran::test;
namespace fs = std::filesystem;

TEST(Exit, WaitsForRunningTasksThenRefusesNewCalls) {
  vt::TempDir home;
  vt::ScopedHome env(home.path());
  log::set_stdout_enabled(false);
  host::Application app;
  ASSERT_TRUE(app::prepare(app));
  app::setup_hook(app);
  EXPECT_NE(app.state<db::DatabaseState>(), nullptr);
  EXPECT_NE(app.state<transcribe::DictationState>(), nullptr);
  EXPECT_EQ(app.facilities(), (std::vector<std::string>{"log", "updater", "process", "fs", "dialog", "opener"}));

  // A task still running when the exit begins must finish before the exit goes on.
  std::atomic<bool> finished{false};
  // The task spins until the application reports that it is exiting, so its write cannot happen
  // before the exit begins. An exit that did not wait could return with finished still false.
  ASSERT_TRUE(app.task_pool().post([&] {
    while (!app.exiting()) std::this_thread::yield();
    vt::write_file(home / "written", "done");
    finished = true;
  }));
  app::on_exit(app);
  EXPECT_TRUE(finished);
  EXPECT_EQ(vt::read_file(home / "written"), "done");

  std::promise<host::Reply> reply;
  host::Call call{"get_patients", nlohmann::json::object(), false};
  EXPECT_TRUE(app::invoke_handler(app, call, [&](host::Reply r) { reply.set_value(std::move(r)); }));
  const auto r = reply.get_future().get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Application is shutting down");

  // No database file: the exit writes no archive and no line.
  log::shutdown_file_logging();
  log::set_stdout_enabled(true);
  EXPECT_EQ(fs::file_size(env.app_data() / "logs/velmoran.log"), 0u);
  EXPECT_FALSE(fs::exists(home / "Documents/Velmoran/Backups"));
}
