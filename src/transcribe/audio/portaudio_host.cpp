/*
 * Implements microphone input on top of PortAudio. Creating the host starts one library session;
 * the host hands out a device only if that start succeeded, the device reports a configuration the
 * library has agreed to, and the stream it builds passes captured chunks to the caller's
 * callbacks. Host, devices and streams share ownership of the session, so the library is shut down
 * only after the last of them is gone. A stream must be opened before it is started, and
 * build_stream returns only opened ones.
 */
#include "transcribe/audio/portaudio_host.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "host/lazy_library.hpp"
#include "host/logging.hpp"
#include "transcribe/audio/gate.hpp"

namespace velmoran::transcribe::audio {

namespace {

// PortAudio, and ALSA and JACK under it, are opened when dictation first asks for
// a device (host/lazy_library.hpp), not at program start.
namespace lazy {

constexpr const char* kPortAudio = "libportaudio.so.2";
constexpr const char* kAlsa = "libasound.so.2";
constexpr const char* kJack = "libjack.so.0";

// The last argument is the call's result when its library cannot be loaded: PaError calls give
// paNotInitialized and lookups give null or paNoDevice, so a missing library looks like one that
// failed to start.
VELMORAN_LAZY_CALL(kPortAudio, Pa_Initialize, PaError{paNotInitialized})
VELMORAN_LAZY_CALL(kPortAudio, Pa_Terminate, PaError{paNotInitialized})
VELMORAN_LAZY_CALL(kPortAudio, Pa_GetErrorText, static_cast<const char*>("libportaudio.so.2 cannot be loaded"))
VELMORAN_LAZY_CALL(kPortAudio, Pa_GetDeviceInfo, static_cast<const PaDeviceInfo*>(nullptr))
VELMORAN_LAZY_CALL(kPortAudio, Pa_GetDefaultInputDevice, PaDeviceIndex{paNoDevice})
VELMORAN_LAZY_CALL(kPortAudio, Pa_IsFormatSupported, PaError{paNotInitialized})
VELMORAN_LAZY_CALL(kPortAudio, Pa_OpenStream, PaError{paNotInitialized})
VELMORAN_LAZY_CALL(kPortAudio, Pa_SetStreamFinishedCallback, PaError{paNotInitialized})
VELMORAN_LAZY_CALL(kPortAudio, Pa_StartStream, PaError{paNotInitialized})
VELMORAN_LAZY_CALL(kPortAudio, Pa_StopStream, PaError{paNotInitialized})
VELMORAN_LAZY_CALL(kPortAudio, Pa_CloseStream, PaError{paNotInitialized})
VELMORAN_LAZY_CALL(kAlsa, snd_lib_error_set_handler, -1)
VELMORAN_LAZY_VOID(kJack, jack_set_error_function)
VELMORAN_LAZY_VOID(kJack, jack_set_info_function)

}  // namespace lazy

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

// Probing the hosts makes ALSA and JACK print dozens of lines to stderr.
void silence_backends() {
  static std::once_flag once;
  std::call_once(once, [] {
    lazy::snd_lib_error_set_handler(quiet_alsa);
    lazy::jack_set_error_function(quiet_jack);
    lazy::jack_set_info_function(quiet_jack);
  });
}

std::string pa_error(PaError err) { return lazy::Pa_GetErrorText(err); }

}  // namespace

// One initialisation of the library, kept alive by every device and stream made from it.
struct PortAudioHost::Session {
  Session() {
    silence_backends();
    status = lazy::Pa_Initialize();
    if (status != paNoError)
      log::errorf(kLogTarget, "Audio-Bibliothek konnte nicht gestartet werden: {}", pa_error(status));
  }
  ~Session() {
    // Pa_Terminate must pair with a successful Pa_Initialize; after a failed start there is
    // nothing to shut down.
    if (status == paNoError) lazy::Pa_Terminate();
  }
  // A copy would call Pa_Terminate a second time for a single start.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  PaError status;
};

namespace {

class PaInputStream final : public InputStream {
 public:
  PaInputStream(std::shared_ptr<PortAudioHost::Session> session, StreamCallbacks callbacks, std::uint16_t channels,
                SampleFormat format)
      : session_(std::move(session)), callbacks_(std::move(callbacks)), channels_(channels), format_(format) {}

  ~PaInputStream() override {
    if (!stream_) return;
    // Stopping the stream also triggers the finished callback, so the flag has to be set first;
    // otherwise a normal shutdown would be reported as an unexpected stop.
    stopping_.store(true);
    if (started_) lazy::Pa_StopStream(stream_);
    lazy::Pa_CloseStream(stream_);
  }

  std::expected<void, std::string> open(PaDeviceIndex device, double rate) {
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = channels_;
    in.sampleFormat = format_ == SampleFormat::Int16 ? paInt16 : paFloat32;
    in.suggestedLatency = lazy::Pa_GetDeviceInfo(device)->defaultHighInputLatency;
    // The library keeps `this` as the user pointer for its callbacks, so the object must stay at
    // one address until the stream is closed. build_stream creates it on the heap, where moving
    // the unique_ptr does not move the object.
    PaError err =
        lazy::Pa_OpenStream(&stream_, &in, nullptr, rate, paFramesPerBufferUnspecified, paNoFlag, &callback, this);
    if (err != paNoError) {
      // Keeps the destructor from closing a stream that was never opened.
      stream_ = nullptr;
      return std::unexpected(pa_error(err));
    }
    lazy::Pa_SetStreamFinishedCallback(stream_, &finished);
    return {};
  }

  std::expected<void, std::string> start() override {
    PaError err = lazy::Pa_StartStream(stream_);
    if (err != paNoError) return std::unexpected(pa_error(err));
    started_ = true;
    return {};
  }

 private:
  static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags flags, void* user) {
    auto* self = static_cast<PaInputStream*>(user);
    try {
      // The report does not replace the chunk, which is still handed on below unless on_error
      // throws.
      if (flags & paInputOverflow) self->callbacks_.on_error("input overflow");
      if (input) {
        // A frame holds one sample per channel, so 512 stereo frames make a span of 1024
        // interleaved samples. The span points into the library's buffer and is valid only during
        // the callback.
        std::size_t n = static_cast<std::size_t>(frames) * self->channels_;
        if (self->format_ == SampleFormat::Int16)
          self->callbacks_.on_i16({static_cast<const std::int16_t*>(input), n});
        else
          self->callbacks_.on_f32({static_cast<const float*>(input), n});
      }
    } catch (const std::exception& e) {
      // Nothing may unwind into the library's thread; the chunk is lost, capture goes on.
      self->report(e.what());
    } catch (...) {
      self->report("unknown error in the capture callback");
    }
    return paContinue;
  }

  // An exception from on_error itself is swallowed here, which keeps the noexcept promise: both
  // callers run inside C callbacks of the library, which cannot pass an exception on.
  void report(const char* error) noexcept {
    try {
      callbacks_.on_error(error);
    } catch (...) {
    }
  }

  static void finished(void* user) {
    auto* self = static_cast<PaInputStream*>(user);
    if (!self->stopping_.load()) self->report("stream stopped unexpectedly");
  }

  std::shared_ptr<PortAudioHost::Session> session_;
  StreamCallbacks callbacks_;
  std::uint16_t channels_;
  SampleFormat format_;
  PaStream* stream_ = nullptr;
  bool started_ = false;
  std::atomic<bool> stopping_{false};
};

class PaInputDevice final : public InputDevice {
 public:
  PaInputDevice(std::shared_ptr<PortAudioHost::Session> session, PaDeviceIndex index)
      : session_(std::move(session)), index_(index), info_(lazy::Pa_GetDeviceInfo(index)) {}

  std::optional<std::string> name() const override {
    if (!info_ || !info_->name) return std::nullopt;
    return std::string(info_->name);
  }

  // The library has no default format or channel count of its own: take the
  // device's default rate, stereo where the device has it (mono otherwise),
  // and 32-bit float unless only 16-bit integer is offered.
  std::expected<StreamConfig, std::string> default_config() const override {
    if (!info_) return std::unexpected(pa_error(paInvalidDevice));
    double rate = info_->defaultSampleRate;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected too.
    if (!(rate >= 1.0 && rate <= 1'000'000.0)) return std::unexpected(fmt::format("invalid sample rate {}", rate));
    // A device with 8 channels is opened with 2, one with 1 stays mono, and 0 ends in the
    // channel-count error.
    int channels = info_->maxInputChannels >= 2 ? 2 : info_->maxInputChannels;
    if (channels < 1) return std::unexpected(pa_error(paInvalidChannelCount));
    PaStreamParameters in{};
    in.device = index_;
    in.channelCount = channels;
    in.suggestedLatency = info_->defaultHighInputLatency;
    StreamConfig config{static_cast<std::uint32_t>(std::lround(rate)), static_cast<std::uint16_t>(channels),
                        SampleFormat::Float32};
    in.sampleFormat = paFloat32;
    PaError err = lazy::Pa_IsFormatSupported(&in, nullptr, rate);
    if (err == paFormatIsSupported) return config;
    in.sampleFormat = paInt16;
    if (lazy::Pa_IsFormatSupported(&in, nullptr, rate) == paFormatIsSupported) {
      config.format = SampleFormat::Int16;
      return config;
    }
    // Reports why float was refused, not the later 16-bit attempt.
    return std::unexpected(pa_error(err));
  }

  std::expected<std::unique_ptr<InputStream>, std::string> build_stream(const StreamConfig& config,
                                                                        StreamCallbacks callbacks) override {
    // The stream's callback tells only these two formats apart; any other would be read as float.
    if (config.format != SampleFormat::Int16 && config.format != SampleFormat::Float32)
      return std::unexpected(pa_error(paSampleFormatNotSupported));
    auto stream = std::make_unique<PaInputStream>(session_, std::move(callbacks), config.channels, config.format);
    if (auto opened = stream->open(index_, config.sample_rate); !opened) return std::unexpected(opened.error());
    return stream;
  }

 private:
  std::shared_ptr<PortAudioHost::Session> session_;
  PaDeviceIndex index_;
  // Owned by PortAudio and valid until Pa_Terminate, which session_ holds off; null when the index
  // was not valid.
  const PaDeviceInfo* info_;
};

}  // namespace

PortAudioHost::PortAudioHost() : session_(std::make_shared<Session>()) {}
PortAudioHost::~PortAudioHost() = default;

std::unique_ptr<InputDevice> PortAudioHost::default_input_device() {
  if (session_->status != paNoError) return nullptr;
  PaDeviceIndex index = lazy::Pa_GetDefaultInputDevice();
  if (index == paNoDevice) return nullptr;
  const PaDeviceInfo* info = lazy::Pa_GetDeviceInfo(index);
  // Opening a stream later relies on readable device info and at least one input channel.
  if (!info || info->maxInputChannels < 1) return nullptr;
  return std::make_unique<PaInputDevice>(session_, index);
}

}  // namespace velmoran::transcribe::audio
