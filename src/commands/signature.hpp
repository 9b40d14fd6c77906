#pragma once
#include <string>
#include <vector>

#include "app/command.hpp"

namespace velmoran::commands {

// What a command's wrapper binds and replies, as data: the catalogue test
// compares it with the checked-in command catalogue.
struct ArgInfo {
  std::string key;
  std::string kind;  // "text", "i64", "optional boolean", "bytes", "NewPatient", …
  bool operator==(const ArgInfo&) const = default;
};

struct Signature {
  std::string name;
  app::RunKind run = app::RunKind::Wrapper;
  std::vector<std::string> uses;  // "dbState", "state", "app", in binding order
  std::vector<ArgInfo> args;      // in binding order, after the states
  std::string reply;              // "null", "list of Patient", "optional i64", …
  bool operator==(const Signature&) const = default;
};

struct CommandDef {
  Signature signature;
  app::Handler handler;
};

using Catalogue = std::vector<CommandDef>;

// Every command's wrapper, built once.
const Catalogue& catalogue();

}  // namespace velmoran::commands
