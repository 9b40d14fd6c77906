/*
 * The first call fills the map; concurrent callers wait, later ones share it.
 */
#include "app/handlers.hpp"

#include "commands/register.hpp"

namespace velmoran::app {

const HandlerMap& handlers() {
  static const HandlerMap map = [] {
    HandlerMap m;
    commands::register_all(m);
    return m;
  }();
  return map;
}

}  // namespace velmoran::app
