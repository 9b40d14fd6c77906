#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <map>
#include <vector>

#include "host/call.hpp"

namespace velmoran::host {
class Application;
}

// The command list: every command the page may call, declared once with its
// name, its way of running, what its wrapper binds and replies, and the wrapper.
namespace velmoran::commands {

// How a command runs.
enum class RunKind {
  Wrapper,  // synchronous, through its wrapper
  Task,     // on the task pool; answers when done
};

// A command's wrapper: binds states and arguments, calls the body, writes the
// reply. Runs on the command thread (synchronous) or a task worker (tasks).
using Handler = std::function<host::Reply(host::Application& app, const host::Call& call)>;

// What a command's wrapper binds and replies, as data: the catalogue test
// compares it with the checked-in command catalogue.
struct ArgInfo {
  std::string key;
  std::string kind;  // "text", "i64", "optional boolean", "bytes", "NewPatient", …
  bool operator==(const ArgInfo&) const = default;
};

struct Signature {
  std::string name;
  RunKind run = RunKind::Wrapper;
  std::vector<std::string> uses;  // "dbState", "state", "app", in binding order
  std::vector<ArgInfo> args;      // in binding order, after the states
  std::string reply;              // "null", "list of Patient", "optional i64", …
  bool operator==(const Signature&) const = default;
};

struct CommandDef {
  Signature signature;
  Handler handler;
};

// The commands in the order they were added, found by exact name.
class Catalogue {
 public:
  // Throws std::logic_error when `def` reuses a name already in the list.
  void add(CommandDef def);
  // Exact, case-sensitive, whole-name match; nullptr for any other name.
  const CommandDef* find(std::string_view name) const;

  std::size_t size() const { return defs_.size(); }
  auto begin() const { return defs_.begin(); }
  auto end() const { return defs_.end(); }

 private:
  std::vector<CommandDef> defs_;
  std::map<std::string, std::size_t, std::less<>> by_name_;  // index into defs_
};

// Every command of the program, built once.
const Catalogue& catalogue();

}  // namespace velmoran::commands
