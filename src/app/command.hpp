#pragma once
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/call.hpp"

namespace velmoran::host {
class Application;
}

namespace velmoran::app {

using host::Call;
using host::Reply;
using host::Responder;

// How a command runs (the dispatcher's table).
enum class RunKind {
  Wrapper,  // synchronous, through its wrapper
  InPlace,  // synchronous, handled in place by the dispatcher (same behaviour)
  Task,     // on the task pool; answers when done
};

// A command's wrapper: binds states and arguments, calls the body, writes the
// reply. Runs on the command thread (synchronous) or a task worker (tasks).
using Handler = std::function<Reply(host::Application& app, const Call& call)>;

}  // namespace velmoran::app
