#pragma once
#include <string>
#include <string_view>

// The plain-text refusals of a call, as the page receives them: shared by the
// page host (unknown names, host facilities) and the command wrappers.
namespace velmoran::host::refusal {

// "Command <name> not found", with the name as it was sent.
std::string command_not_found(std::string_view name);
// An argument that cannot be read; `reason` is one of the two below or the JSON
// reader's description of a mismatch.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// Arguments nesting deeper than velmoran::json::kMaxArgumentDepth, refused before
// anything copies them.
std::string too_deep(std::string_view command, std::string_view key);
std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);
// A state the command takes was never registered.
std::string state_not_managed(std::string_view command, std::string_view key);

}  // namespace velmoran::host::refusal
