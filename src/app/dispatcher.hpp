#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "app/command.hpp"

namespace velmoran::host {
class Application;
}

namespace velmoran::app {

// Takes one call from the page. Returns false when the name is none of the 117
// commands; the bridge then rejects with not_found_text(name). Otherwise the call
// runs on the serial command thread (synchronous commands, in arrival order) or
// the task pool (the nine task commands), and `respond` is called exactly once,
// on that thread.
bool invoke_handler(host::Application& app, Call call, Responder respond);

// "Command <name> not found", the plain-string rejection of an unknown name.
std::string not_found_text(std::string_view name);

// Runs a known command's wrapper right here (the dispatcher's own step, also used
// by tests). An unknown name answers the not-found rejection.
Reply run_command(host::Application& app, const Call& call);

}  // namespace velmoran::app
