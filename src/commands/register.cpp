/*
 * Passes each catalogue definition's handler to the map under its signature's name.
 */
#include "commands/register.hpp"

#include "commands/signature.hpp"

namespace velmoran::commands {

void register_all(app::HandlerMap& map) {
  for (const auto& def : catalogue()) map.add(def.signature.name, def.handler);
}

}  // namespace velmoran::commands
