/*
 * Looks up one call argument by name; the pointer returned points into the caller's JSON.
 */
#include "commands/wrapper.hpp"

namespace velmoran::commands::wrap {

const json::Args* lookup(const json::Args& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

}  // namespace velmoran::commands::wrap
