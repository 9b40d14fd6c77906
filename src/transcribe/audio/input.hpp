#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The audio input library as capture sees it: the default input device of the
// default host, its default configuration, and input streams that hand
// interleaved chunks to a data callback. PortAudio serves it in the program.
namespace velmoran::transcribe::audio {

enum class SampleFormat { Int8, UInt8, Int16, Int24, Int32, Float32, Float64 };

struct StreamConfig {
  std::uint32_t sample_rate = 0;  // Hz
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::Float32;
};

// Callbacks of one stream, called on the library's capture thread. Only the data
// callback of the stream's sample format is called.
struct StreamCallbacks {
  std::function<void(std::span<const std::int16_t>)> on_i16;
  std::function<void(std::span<const float>)> on_f32;
  std::function<void(std::string_view)> on_error;
};

// A built input stream; it delivers chunks once started. Destroying it stops
// the capture and no callback runs after the destructor returns.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual std::expected<void, std::string> start() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // Display name; nullopt when the library cannot read it.
  virtual std::optional<std::string> name() const = 0;
  virtual std::expected<StreamConfig, std::string> default_config() const = 0;
  virtual std::expected<std::unique_ptr<InputStream>, std::string> build_stream(const StreamConfig& config,
                                                                                StreamCallbacks callbacks) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // nullptr when there is no default input device.
  virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

}  // namespace velmoran::transcribe::audio
