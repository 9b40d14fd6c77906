#include "commands/wrapper.hpp"

namespace velmoran::commands::wrap {

std::string state_not_managed(std::string_view key, std::string_view command) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key(std::string_view key, std::string_view command) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view key, std::string_view command) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

const json::Args* lookup(const json::Args& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

}  // namespace velmoran::commands::wrap
