/*
 * Turns interleaved chunks into mono samples and keeps those that belong to speech. Each chunk is
 * mixed down, its mean energy is compared with the threshold, and it is then appended to the
 * shared buffer or dropped. The speaking flag carries the state from one chunk to the next; it is
 * set here but not cleared here.
 */
#include "transcribe/audio/gate.hpp"

namespace velmoran::transcribe::audio {

namespace {

template <class Sample, class Scale>
std::vector<float> frames_to_mono(std::span<const Sample> in, std::uint16_t channels, Scale scale) {
  std::vector<float> out;
  // With 0 channels the loop below would never advance and the rounding would divide by zero.
  if (channels == 0) return out;
  // Rounded up to make room for a partial frame: 5 stereo samples give 3 frames.
  out.reserve((in.size() + channels - 1) / channels);
  for (std::size_t i = 0; i < in.size(); i += channels) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels && i + c < in.size(); ++c) sum += static_cast<float>(in[i + c]);
    out.push_back(scale(sum));
  }
  return out;
}

// The mono samples arrive finished, so the mixing is done before any lock is taken.
void gate(const CallbackContext& ctx, std::vector<float> mono) {
  auto& cells = *ctx.cells;
  std::lock_guard buffer_lock(cells.sample_buffer.mu);
  std::lock_guard speaking_lock(cells.speaking.mu);
  std::lock_guard voice_lock(cells.last_voice.mu);
  if (mean_energy(mono) > ctx.energy_threshold) {
    cells.speaking.value = true;
    // Only voiced chunks move this time forward, so it marks the last voice and not the last
    // chunk.
    cells.last_voice.value = ctx.clock->now();
  } else if (!cells.speaking.value) {
    return;  // quiet between utterances: an utterance starts with its first voiced chunk
  }
  // Quiet chunks inside and right after an utterance belong to it.
  auto& buffer = cells.sample_buffer.value;
  buffer.insert(buffer.end(), mono.begin(), mono.end());
}

}  // namespace

std::vector<float> to_mono(std::span<const float> in, std::uint16_t channels) {
  switch (channels) {
    case 1:
      return {in.begin(), in.end()};
    case 2:
      return frames_to_mono(in, channels, [](float sum) { return sum * 0.5f; });
    default: {
      float n = static_cast<float>(channels);
      return frames_to_mono(in, channels, [n](float sum) { return sum / n; });
    }
  }
}

std::vector<float> to_mono(std::span<const std::int16_t> in, std::uint16_t channels) {
  switch (channels) {
    case 1:
      return frames_to_mono(in, channels, [](float s) { return s / 32767.0f; });
    case 2:
      // One division both averages and scales, as 65534 is 2 × 32767: the samples 32767 and 0 give
      // 0.5.
      return frames_to_mono(in, channels, [](float sum) { return sum / 65534.0f; });
    // A count of 0 also lands here; frames_to_mono then returns no samples before the scale is
    // used.
    default: {
      float full = 32767.0f * static_cast<float>(channels);
      return frames_to_mono(in, channels, [full](float sum) { return sum / full; });
    }
  }
}

float mean_energy(std::span<const float> mono) {
  if (mono.empty()) return 0.0f;
  float sum = 0.0f;
  for (float s : mono) sum += s * s;
  return sum / static_cast<float>(mono.size());
}

void process_input_samples(const CallbackContext& ctx, std::span<const float> interleaved) {
  gate(ctx, to_mono(interleaved, ctx.channels));
}

void process_input_samples(const CallbackContext& ctx, std::span<const std::int16_t> interleaved) {
  gate(ctx, to_mono(interleaved, ctx.channels));
}

}  // namespace velmoran::transcribe::audio
