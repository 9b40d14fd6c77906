#include "app/dispatcher.hpp"

#include <exception>

#include "app/command_table.hpp"
#include "app/handlers.hpp"
#include "commands/not_implemented.hpp"
#include "error/app_error.hpp"
#include "host/application.hpp"

namespace velmoran::app {

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Reply run_command(host::Application& app, const Call& call) {
  if (find_command(call.name) == nullptr) return Reply::reject(not_found_text(call.name));
  const Handler* handler = handlers().find(call.name);
  if (handler == nullptr) return Reply::reject(commands::not_implemented().error().to_json());
  try {
    return (*handler)(app, call);
  } catch (const std::exception& e) {
    // Wrappers catch what their bodies throw; this is the last line of defence.
    return Reply::reject(AppError::internal(e.what()).to_json());
  }
}

bool invoke_handler(host::Application& app, Call call, Responder respond) {
  const CommandEntry* entry = find_command(call.name);
  if (entry == nullptr) return false;
  if (app.exiting()) {
    respond(Reply::reject("Application is shutting down"));
    return true;
  }
  auto job = [&app, call = std::move(call), respond]() mutable { respond(run_command(app, call)); };
  host::Executor& where = entry->kind == RunKind::Task ? app.task_pool() : app.command_thread();
  if (!where.post(job)) respond(Reply::reject("Application is shutting down"));
  return true;
}

}  // namespace velmoran::app
