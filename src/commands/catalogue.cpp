/*
 * Builds the command list on first use and finds commands by name, with a map from each name to
 * its index in a vector that keeps the order of adding.
 */
#include <stdexcept>

#include "commands/areas.hpp"

namespace velmoran::commands {

void Catalogue::add(CommandDef def) {
  // The index is taken before the push, so it is the new entry's position; a duplicate throws
  // while defs_ is still unchanged.
  const auto [at, added] = by_name_.try_emplace(def.signature.name, defs_.size());
  if (!added) throw std::logic_error("command " + def.signature.name + " is declared twice");
  defs_.push_back(std::move(def));
}

const CommandDef* Catalogue::find(std::string_view name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &defs_[it->second];
}

const Catalogue& catalogue() {
  static const Catalogue all = [] {
    Catalogue c;
#define VELMORAN_ADD_AREA(area) area::add_wrappers(c);
    VELMORAN_COMMAND_AREAS(VELMORAN_ADD_AREA)
#undef VELMORAN_ADD_AREA
    return c;
  }();
  return all;
}

}  // namespace velmoran::commands
