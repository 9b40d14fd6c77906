#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "transcribe/dictation_error.hpp"

namespace velmoran::transcribe::transcription {

// The rate the recogniser expects.
inline constexpr std::uint32_t kRecognizerRate = 16'000;

// Windowed-sinc interpolation: a Blackman-Harris windowed sinc of `sinc_len`
// taps, tabulated at `oversampling` points per input sample and interpolated
// linearly between them. The cutoff is a fraction of the lower of the two
// Nyquist frequencies.
struct SincParameters {
  std::size_t sinc_len = 64;
  double f_cutoff = 0.91;
  std::size_t oversampling = 16;
};

// A one-channel resampler with a fixed input size per call. Output sample k is
// the input interpolated at time k / ratio; it is emitted once all taps to its
// right have arrived, so a call's output ends half a kernel before its input
// does (that tail is not flushed). Samples before the first input count as 0.
class SincResampler {
 public:
  static std::expected<SincResampler, std::string> create(double ratio, double max_relative_ratio,
                                                          const SincParameters& params, std::size_t chunk_size);

  // Exactly `chunk_size` input samples per call.
  std::expected<std::vector<float>, std::string> process(std::span<const float> input);

 private:
  SincResampler() = default;
  double step_ = 1.0;  // input samples per output sample
  std::size_t taps_ = 0;
  std::size_t phases_ = 0;
  std::size_t chunk_ = 0;
  std::vector<float> table_;  // (phases_ + 1) rows of taps_ weights
};

// Converts mono samples from `source_rate` to `target_rate` in one call over the
// whole buffer (equal rates: a copy).
std::expected<std::vector<float>, DictationError> resample_audio(std::span<const float> samples,
                                                                 std::uint32_t source_rate, std::uint32_t target_rate);

}  // namespace velmoran::transcribe::transcription
