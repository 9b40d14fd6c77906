#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace velmoran::transcribe {

// The error of the dictation pipeline (capture, model, resampling). Variant
// order is fixed.
class DictationError {
 public:
  enum class Kind : std::uint8_t {
    NoInputDevice,
    AudioConfig,
    StreamBuild,
    UnsupportedSampleFormat,
    ModelLoad,
    Resampling,
  };

  static DictationError no_input_device() { return DictationError(Kind::NoInputDevice, {}); }
  static DictationError audio_config(std::string cause) { return DictationError(Kind::AudioConfig, std::move(cause)); }
  static DictationError stream_build(std::string cause) { return DictationError(Kind::StreamBuild, std::move(cause)); }
  static DictationError unsupported_sample_format() { return DictationError(Kind::UnsupportedSampleFormat, {}); }
  static DictationError model_load(std::string cause) { return DictationError(Kind::ModelLoad, std::move(cause)); }
  static DictationError resampling(std::string cause) { return DictationError(Kind::Resampling, std::move(cause)); }

  Kind kind() const { return kind_; }
  // The carried cause (the library's error text); empty for the variants without one.
  const std::string& cause() const { return cause_; }
  // The German text shown to the user.
  std::string display() const;

 private:
  DictationError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}
  Kind kind_;
  std::string cause_;
};

}  // namespace velmoran::transcribe
