/*
 * Builds the refusal texts by joining fixed wording with the command name and key exactly as
 * passed in, without escaping or shortening. Each result owns its text, so the views passed in
 * need to live only for the call.
 */
#include "host/refusals.hpp"

#include "json/bounded_parse.hpp"

namespace velmoran::host::refusal {

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string too_deep(std::string_view command, std::string_view key) {
  // Built through invalid_args so that both refusals share one wording; the number comes from the
  // constant and follows any change to it.
  return invalid_args(command, key, "nested deeper than " + std::to_string(json::kMaxArgumentDepth) + " levels");
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string state_not_managed(std::string_view command, std::string_view key) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

}  // namespace velmoran::host::refusal
