// "Ordner öffnen": the desktop opener asks the file manager over D-Bus to show
// the file selected. Here a stand-in file manager answers on a private bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "host/opener.hpp"
#include "helpers/private_bus.hpp"
#include "helpers/temp_dir.hpp"

namespace velmoran::host {
namespace {

// Starts a small file manager on a private bus and checks which URI the desktop opener asks it to
// show. FakeFileManager serves the interface from its own thread, so the opener's call can be
// answered while the test thread is still inside reveal(). The bus must exist before the manager
// connects, and the manager must own its name before the opener is used.
constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
</interface></node>)";

// Owns org.freedesktop.FileManager1 on the bus and records the URIs it is asked to show.
class FakeFileManager {
 public:
  // The thread borrows the local promise by reference. That holds because the constructor does not
  // return before ready is set, and the thread does not touch the promise afterwards.
  explicit FakeFileManager(const std::string& address) {
    std::promise<void> ready;
    thread_ = std::thread([this, address, &ready] {
      GMainContext* ctx = g_main_context_new();
      // GDBus delivers an object's method calls to the context that is the thread default when the
      // object is registered. Pushed later, the calls would go to a context this loop does not
      // run.
      g_main_context_push_thread_default(ctx);
      loop_ = g_main_loop_new(ctx, FALSE);
      GDBusConnection* bus =
          g_dbus_connection_new_for_address_sync(address.c_str(),
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, nullptr);
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
      static const GDBusInterfaceVTable vtable = {
          +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
              GDBusMethodInvocation* call, gpointer self) {
            GVariantIter* uris = nullptr;
            const char* startup = nullptr;
            // The "as" part yields an iterator the handler owns and must free, while "&s" only
            // borrows the string from params. The URIs are therefore copied into shown_ before the
            // handler returns.
            g_variant_get(params, "(as&s)", &uris, &startup);
            const char* uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri)) static_cast<FakeFileManager*>(self)->shown_.push_back(uri);
            g_variant_iter_free(uris);
            g_dbus_method_invocation_return_value(call, nullptr);
          },
          nullptr,
          nullptr,
          {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      // The name is requested after the object is registered, so a caller that finds the name also
      // finds the object behind it.
      GVariant* owned =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (owned) g_variant_unref(owned);
      ready.set_value();
      g_main_loop_run(loop_);
      g_dbus_node_info_unref(info);
      g_object_unref(bus);
      g_main_context_pop_thread_default(ctx);
      g_main_loop_unref(loop_);
      g_main_context_unref(ctx);
    });
    ready.get_future().wait();
  }
  ~FakeFileManager() {
    // The loop must be told to quit first, since join() waits for g_main_loop_run() to return and
    // for the thread to release its GLib objects.
    g_main_loop_quit(loop_);
    thread_.join();
  }
  std::vector<std::string> shown_;

 private:
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

TEST(DesktopOpener, RevealAsksTheFileManagerToShowTheFile) {
  velmoran::test::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  test::TempDir dir;
  const auto file = dir / "velmoran-diagnose-2026-12-16.zip";
  std::ofstream(file) << "zip";
  {
    // The inner scope ends the manager, and with it its thread, while the bus is still running.
    FakeFileManager manager(bus.address());
    auto opener = make_desktop_opener();
    auto shown = opener->reveal({file});
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(manager.shown_, (std::vector<std::string>{"file://" + file.string()}));
  }
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace velmoran::host
