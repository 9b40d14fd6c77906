#pragma once
#include <span>
#include <string_view>

#include "app/command.hpp"

namespace velmoran::app {

struct CommandEntry {
  std::string_view name;
  RunKind kind;
};

std::span<const CommandEntry> command_table();
// nullptr unless `name` is exactly one of the 117 command names.
const CommandEntry* find_command(std::string_view name);

}  // namespace velmoran::app
