#include "app/dispatcher.hpp"

#include <exception>

#include "error/app_error.hpp"
#include "host/application.hpp"
#include "host/refusals.hpp"
#include "json/secret.hpp"

namespace velmoran::app {

Reply run_command(host::Application& app, const commands::CommandDef& def, const Call& call) {
  try {
    (void)host::take_after_delivery();  // nothing of an earlier command
    Reply reply = def.handler(app, call);
    reply.delivered = host::take_after_delivery();
    return reply;
  } catch (const std::exception& e) {
    // Wrappers catch what their bodies throw; this is the last line of defence.
    return Reply::reject(AppError::internal(e.what()).to_json());
  }
}

Reply run_command(host::Application& app, const Call& call) {
  const commands::CommandDef* def = commands::catalogue().find(call.name);
  if (def == nullptr) return Reply::reject(host::refusal::command_not_found(call.name));
  Reply reply = run_command(app, *def, call);
  host::reply_delivered(reply);  // the caller has it in hand
  return reply;
}

bool invoke_handler(host::Application& app, Call call, Responder respond) {
  // The catalogue lives as long as the process: the job may keep a pointer into it.
  const commands::CommandDef* def = commands::catalogue().find(call.name);
  if (def == nullptr) return false;
  if (app.exiting()) {
    respond(Reply::reject("Application is shutting down"));
    return true;
  }
  // The arguments may hold a password: wiped once the command has run, and never copied.
  // Wiped before the reply goes out: once the caller has it, it may look.
  auto job = [&app, def, call = std::move(call), respond]() mutable {
    Reply reply = run_command(app, *def, call);
    json::wipe_texts(call.args);
    respond(std::move(reply));
  };
  host::Executor& where = def->signature.run == commands::RunKind::Task ? app.task_pool() : app.command_thread();
  if (!where.post(std::move(job))) respond(Reply::reject("Application is shutting down"));
  return true;
}

}  // namespace velmoran::app
