#pragma once
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmoran::host {
class Application;
}

namespace velmoran::transcribe {

inline constexpr std::string_view kDictationStatusEvent = "dictation-status";
inline constexpr std::string_view kTranscriptionUpdateEvent = "transcription-update";
inline constexpr std::string_view kTranscriptionErrorEvent = "transcription-error";

// Event payloads; their keys are snake_case and written in this order.
struct DictationStatus {
  bool is_speaking = false;
  bool is_transcribing = false;
};

// Also the result of stopping a dictation.
struct TranscriptionUpdate {
  std::string confirmed;
  std::string pending;
};

struct TranscriptionError {
  std::string message;
};

template <class Json>
void to_json(Json& j, const DictationStatus& s) {
  j = Json::object();
  j["is_speaking"] = s.is_speaking;
  j["is_transcribing"] = s.is_transcribing;
}
template <class Json>
void to_json(Json& j, const TranscriptionUpdate& u) {
  j = Json::object();
  j["confirmed"] = u.confirmed;
  j["pending"] = u.pending;
}
template <class Json>
void to_json(Json& j, const TranscriptionError& e) {
  j = Json::object();
  j["message"] = e.message;
}

// Where the dictation sends its events. The program sends them application-wide
// through the host; tests record them.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) = 0;

  std::expected<void, std::string> status(const DictationStatus& s) { return emit(kDictationStatusEvent, s); }
  std::expected<void, std::string> update(const TranscriptionUpdate& u) { return emit(kTranscriptionUpdateEvent, u); }
  std::expected<void, std::string> error(const TranscriptionError& e) { return emit(kTranscriptionErrorEvent, e); }
};

// Events to every window of the running application.
class ApplicationEventSink final : public EventSink {
 public:
  explicit ApplicationEventSink(host::Application& app) : app_(app) {}
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override;

 private:
  host::Application& app_;
};

}  // namespace velmoran::transcribe
