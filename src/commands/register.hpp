#pragma once
#include "app/handlers.hpp"

namespace velmoran::commands {

// Adds the wrapper of every command area to `map`.
void register_all(app::HandlerMap& map);

}  // namespace velmoran::commands
