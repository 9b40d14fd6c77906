#include "app/startup.hpp"

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "app/dispatcher.hpp"
#include "commands/backup/archive.hpp"
#include "commands/backup/automatic.hpp"
#include "commands/pdf/export_file.hpp"
#include "db/database_state.hpp"
#include "host/application.hpp"
#include "host/logging.hpp"
#include "host/opener.hpp"
#include "host/page_host.hpp"
#include "host/paths.hpp"
#include "host/single_instance.hpp"
#include "host/updater.hpp"
#include "host/window.hpp"
#include "transcribe/dictation/session.hpp"
#include "transcribe/dictation_state.hpp"
#include "typeset/document_world.hpp"

namespace velmoran::app {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

// Builds the context on a named thread with an 8 MiB stack and waits for it.
ApplicationContext build_context_on_thread() {
  struct Job {
    std::optional<ApplicationContext> result;
    std::string failure;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (pthread_attr_setstacksize(&attr, kContextStack) != 0) fatal("unable to create thread with 8MiB stack");
  pthread_t thread;
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    pthread_setname_np(pthread_self(), "velmoran-context");
    try {
      j->result = build_application_context();
    } catch (const std::exception& e) {
      j->failure = e.what();
    }
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &job) != 0) fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result) fatal("failed to create the application context: " + job.failure);
  return std::move(*job.result);
}

}  // namespace

std::expected<ApplicationContext, std::string> prepare(host::Application& app) {
  // Facilities in their fixed order; logging first, so that its file is ready
  // (folder, rotation, opening) before anything else runs.
  auto log_dir = host::paths::app_log_dir();
  if (!log_dir) return std::unexpected("error while building the application: " + log_dir.error());
  if (auto made = host::paths::create_private_dir(*log_dir); !made)
    return std::unexpected("error while building the application: " + made.error());
  if (auto r = log::init_file_logging(*log_dir); !r)
    return std::unexpected("error while building the application: " + r.error());
  app.register_facility("log");
  app.register_facility("updater");
  app.register_facility("process");
  app.register_facility("fs");
  app.register_facility("dialog");
  app.register_facility("opener");
  return build_context_on_thread();
}

host::AppIdentity page_identity(const ApplicationContext& ctx) {
  return {ctx.product_name, ctx.version_text, ctx.identifier};
}

host::updater::Settings updater_settings(const ApplicationContext& ctx) {
  host::updater::Settings s;
  s.endpoints = ctx.updater.endpoints;
  s.pubkey = ctx.updater.pubkey;
  s.current_version = ctx.version_text;
  s.user_agent = ctx.product_name + "-updater/" + ctx.version_text;
  if (auto exe = host::updater::running_executable()) s.executable = *exe;
#ifdef VELMORAN_UPDATER_TEST_HOOKS
  if (const char* e = std::getenv("VELMORAN_TEST_UPDATE_ENDPOINT"); e && *e) s.endpoints = {e};
  if (const char* k = std::getenv("VELMORAN_TEST_UPDATE_PUBKEY"); k && *k) s.pubkey = k;
  if (const char* ca = std::getenv("VELMORAN_TEST_UPDATE_CA"); ca && *ca) s.ca_file = ca;
  if (const char* x = std::getenv("VELMORAN_TEST_UPDATE_EXECUTABLE"); x && *x) s.executable = x;
#endif
  return s;
}

void setup_hook(host::Application& app) {
  if (auto data = commands::backup::app_data_dir()) {
    if (auto r = commands::backup::finish_interrupted_restore(*data); !r)
      log::error("velmoran_lib", "Cannot complete an interrupted restore: " + r.error().to_string());
  }
  app.manage(std::make_shared<db::DatabaseState>());
  app.manage(std::make_shared<transcribe::DictationState>());
  if (auto dir = commands::backup::default_backup_dir()) commands::backup::remove_partial_archives(*dir);
  // What a crash left of typesetting and exports holds patient data in the clear.
  typeset::remove_leftover_runs();
  commands::pdf::remove_interrupted_exports();
}

void on_exit(host::Application& app) {
  app.begin_exit();
  // Let what runs finish: a backup, restore or password change must not be cut off.
  app.task_pool().close_and_drain();
  app.command_thread().close_and_drain();
  // The dictation thread sends events through the application: it ends here,
  // before the application is taken apart.
  if (auto dictation = app.state<transcribe::DictationState>()) transcribe::dictation::end_dictation(*dictation);
  std::thread backup([&app] { commands::backup::run_automatic_backup(app); });
  backup.join();
}

int run_application(int argc, char** argv) {
#ifdef VELMORAN_NOT_DUMPABLE
  // The keys and the patient data in memory: no core dump, and no other process of
  // the user may attach to read them.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  host::prefer_cpu_painting_without_gpu();  // before any thread starts
  host::paths::make_new_files_private();
  // A second start only asks the running one to show its window: it must not
  // rotate the log, serve commands or write the exit backup beside the owner.
  std::unique_ptr<host::SingleInstance> instance;
  if (auto data = host::paths::app_data_dir()) {
    instance = host::SingleInstance::acquire(*data);
    if (!instance) return 0;
  }
  auto app = std::make_unique<host::Application>();
  auto ctx = prepare(*app);
  if (!ctx) fatal(ctx.error());

  host::WindowOptions opts;
  opts.app_id = ctx->identifier;
  opts.label = ctx->window.label;
  opts.title = ctx->window.title;
  opts.entry = ctx->window.url;
  opts.width = ctx->window.width;
  opts.height = ctx->window.height;
  opts.resizable = ctx->window.resizable;
  opts.assets = ctx->assets;
  opts.security = &ctx->page;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) opts.automation = true;

  // The file to start again on restart: the path, not /proc/self/exe, which
  // still names the old file once an update has replaced it.
  const auto self = host::updater::running_executable();
  const host::updater::Updater updater(updater_settings(*ctx));
  host::updater::remove_interrupted_downloads(updater.settings().executable);

  auto cache = host::paths::app_cache_dir();
  auto opener = host::make_desktop_opener();
  host::PageHost page(
      *app, page_identity(*ctx), ctx->permissions,
      [&](host::Call call, host::Responder respond) {
        return invoke_handler(*app, std::move(call), std::move(respond));
      },
      *opener, cache ? *cache : std::filesystem::path());
  page.set_updater(&updater);

  host::WindowHooks hooks;
  hooks.instance = instance.get();
  hooks.setup = [&] { setup_hook(*app); };
  hooks.page = &page;
  const int code = host::run_window(*app, opts, hooks);
  on_exit(*app);
  const bool restart = app->restart_requested();
  if (restart && self) log::info(kLogTarget, "Restarting " + self->string());
  log::shutdown_file_logging();
  if (restart && self) {
    instance.reset();  // the new start takes the single-instance lock
    execv(self->c_str(), argv);
    std::perror("restart failed");
    return 1;
  }
  return code;
}

}  // namespace velmoran::app
