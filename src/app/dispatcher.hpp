#pragma once
#include "commands/command.hpp"
#include "host/call.hpp"

namespace velmoran::host {
class Application;
}

namespace velmoran::app {

using host::Call;
using host::Reply;
using host::Responder;

// Takes one call from the page. Returns false when the name is none of the
// catalogue's commands; the page host then rejects with the not-found text.
// Otherwise the call runs on the serial command thread (synchronous commands, in
// arrival order) or the task pool (the task commands), and `respond` is called
// exactly once, on that thread.
bool invoke_handler(host::Application& app, Call call, Responder respond);

// Runs the command `def` right here (the dispatcher's own step).
Reply run_command(host::Application& app, const commands::CommandDef& def, const Call& call);

// Looks the call's name up and runs it right here (tests and benchmarks), the reply
// counting as delivered; an unknown name answers the not-found rejection.
Reply run_command(host::Application& app, const Call& call);

}  // namespace velmoran::app
