#include "app/dispatcher.hpp"

#include <exception>

#include "error/app_error.hpp"
#include "host/application.hpp"
#include "host/refusals.hpp"

namespace velmoran::app {

Reply run_command(host::Application& app, const commands::CommandDef& def, const Call& call) {
  try {
    return def.handler(app, call);
  } catch (const std::exception& e) {
    // Wrappers catch what their bodies throw; this is the last line of defence.
    return Reply::reject(AppError::internal(e.what()).to_json());
  }
}

Reply run_command(host::Application& app, const Call& call) {
  const commands::CommandDef* def = commands::catalogue().find(call.name);
  if (def == nullptr) return Reply::reject(host::refusal::command_not_found(call.name));
  return run_command(app, *def, call);
}

bool invoke_handler(host::Application& app, Call call, Responder respond) {
  // The catalogue lives as long as the process: the job may keep a pointer into it.
  const commands::CommandDef* def = commands::catalogue().find(call.name);
  if (def == nullptr) return false;
  if (app.exiting()) {
    respond(Reply::reject("Application is shutting down"));
    return true;
  }
  auto job = [&app, def, call = std::move(call), respond]() mutable { respond(run_command(app, *def, call)); };
  host::Executor& where = def->signature.run == commands::RunKind::Task ? app.task_pool() : app.command_thread();
  if (!where.post(job)) respond(Reply::reject("Application is shutting down"));
  return true;
}

}  // namespace velmoran::app
