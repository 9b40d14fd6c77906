#include "commands/register.hpp"

namespace velmoran::commands {

void register_all(app::HandlerMap& map) {
  (void)map;  // command areas add their wrappers here
}

}  // namespace velmoran::commands
