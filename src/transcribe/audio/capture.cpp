/*
 * Opens the default microphone and connects its chunks to the voice gate. Device, configuration
 * and stream are obtained in that order, and the first failure is returned as its own
 * DictationError. The callback shares ownership of the context, so the cells and the clock outlive
 * this function.
 */
#include "transcribe/audio/capture.hpp"

#include "host/logging.hpp"

namespace velmoran::transcribe::audio {

std::expected<AudioCapture, DictationError> open_input_device(AudioHost& host, const SpeechGateConfig& gate,
                                                              std::shared_ptr<CaptureCells> cells,
                                                              std::shared_ptr<const Clock> clock) {
  auto device = host.default_input_device();
  if (!device) return std::unexpected(DictationError::no_input_device());

  // The device is asked for its name only when the message would be logged.
  if (log::enabled(log::Level::Info, kLogTarget))
    log::infof(kLogTarget, "Verwende Mikrofon: {}", device->name().value_or("Unbekannt"));

  auto config = device->default_config();
  if (!config) return std::unexpected(DictationError::audio_config(config.error()));
  log::infof(kLogTarget, "Sample-Rate: {} Hz, Kanäle: {}", config->sample_rate, config->channels);

  // Channel count and threshold are copied, so they stay fixed for this stream. `cells` and
  // `clock` are moved from and must not be used below.
  auto ctx = std::make_shared<CallbackContext>(
      CallbackContext{std::move(cells), config->channels, gate.energy_threshold, std::move(clock)});
  StreamCallbacks callbacks;
  callbacks.on_error = log_stream_error;
  // Only the callback matching the device's sample format is set. Any other format is refused
  // before a stream is built.
  switch (config->format) {
    case SampleFormat::Int16:
      callbacks.on_i16 = [ctx](std::span<const std::int16_t> chunk) { process_input_samples(*ctx, chunk); };
      break;
    case SampleFormat::Float32:
      callbacks.on_f32 = [ctx](std::span<const float> chunk) { process_input_samples(*ctx, chunk); };
      break;
    default:
      return std::unexpected(DictationError::unsupported_sample_format());
  }

  auto stream = device->build_stream(*config, std::move(callbacks));
  if (!stream) return std::unexpected(DictationError::stream_build(stream.error()));
  // The rate and channel count travel with the stream because the buffered samples keep the
  // device's rate.
  return AudioCapture{std::move(*stream), config->sample_rate, config->channels};
}

void log_stream_error(std::string_view error) { log::errorf(kLogTarget, "Stream-Fehler: {}", error); }

}  // namespace velmoran::transcribe::audio
