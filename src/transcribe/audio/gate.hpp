#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "transcribe/clock.hpp"

namespace velmoran::transcribe::audio {

inline constexpr const char* kLogTarget = "velmoran_lib::transcribe::audio";

// Settings of the voice gate, constant for one dictation.
struct SpeechGateConfig {
  std::uint32_t silence_ms = 300;     // silence that ends an utterance
  float energy_threshold = 0.00001f;  // mean energy above which a chunk is voice
};

template <class T>
struct Locked {
  std::mutex mu;
  T value{};
};

// The cells shared by the capture callback and the dictation loop, each behind
// its own lock. A callback takes all three in the order sample_buffer, speaking,
// last_voice; the loop takes one at a time, so the two never deadlock.
struct CaptureCells {
  Locked<std::vector<float>> sample_buffer;  // mono samples at the device rate
  Locked<bool> speaking;
  Locked<std::optional<Clock::time_point>> last_voice;
};

// One per stream.
struct CallbackContext {
  std::shared_ptr<CaptureCells> cells;
  std::uint16_t channels = 1;
  float energy_threshold = SpeechGateConfig{}.energy_threshold;
  std::shared_ptr<const Clock> clock;
};

// One mono sample per frame. Stereo is the mean of both channels; wider frames
// the mean of all their channels. A trailing partial frame counts its missing
// samples as 0.
std::vector<float> to_mono(std::span<const float> interleaved, std::uint16_t channels);
std::vector<float> to_mono(std::span<const std::int16_t> interleaved, std::uint16_t channels);

// Mean of the squares in single precision; 0 for no samples.
float mean_energy(std::span<const float> mono);

// The data callback: converts one interleaved chunk and passes it through the gate.
void process_input_samples(const CallbackContext& ctx, std::span<const float> interleaved);
void process_input_samples(const CallbackContext& ctx, std::span<const std::int16_t> interleaved);

}  // namespace velmoran::transcribe::audio
