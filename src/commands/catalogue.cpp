#include <stdexcept>

#include "commands/areas.hpp"

namespace velmoran::commands {

void Catalogue::add(CommandDef def) {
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
    patienten::add_wrappers(c);
    therapien::add_wrappers(c);
    termine::add_wrappers(c);
    terminabsagen::add_wrappers(c);
    sitzungen::add_wrappers(c);
    einwilligungen::add_wrappers(c);
    dokumente::add_wrappers(c);
    rechnungen::add_wrappers(c);
    goa::add_wrappers(c);
    begruendungen::add_wrappers(c);
    mahnungen::add_wrappers(c);
    pdf::add_wrappers(c);
    templates::add_wrappers(c);
    praxis::add_wrappers(c);
    logo::add_wrappers(c);
    database::add_wrappers(c);
    audit::add_wrappers(c);
    seed::add_wrappers(c);
    backup::add_wrappers(c);
    diagnostics::add_wrappers(c);
    support::add_wrappers(c);
    transcription::add_wrappers(c);
    return c;
  }();
  return all;
}

}  // namespace velmoran::commands
