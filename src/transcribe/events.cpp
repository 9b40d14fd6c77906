/*
 * Sends dictation events through the host application and turns a standard exception thrown there
 * into an error result for the caller.
 */
#include "transcribe/events.hpp"

#include <exception>

#include "host/application.hpp"

namespace velmoran::transcribe {

std::expected<void, std::string> ApplicationEventSink::emit(std::string_view event, const nlohmann::json& payload) {
  try {
    app_.emit(std::string(event), payload);
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace velmoran::transcribe
