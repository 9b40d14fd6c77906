/*
 * Changes the sample rate of a buffer by weighting the input around each output time with a
 * precomputed kernel. `create` checks the parameters and builds the weight table; `process` then
 * walks the output times, picks the two nearest table rows and blends their sums. `resample_audio`
 * joins the two with a resampler made for exactly the buffer's length. `process` changes no
 * member, so nothing carries over from one call to the next.
 */
#include "transcribe/transcription/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace velmoran::transcribe::transcription {

namespace {

// Blackman-Harris window over [0, 1].
double blackman_harris(double u) {
  using std::numbers::pi;
  return 0.35875 - 0.48829 * std::cos(2 * pi * u) + 0.14128 * std::cos(4 * pi * u) - 0.01168 * std::cos(6 * pi * u);
}

double sinc(double x) {
  // The quotient below would be 0/0 here; its limit is 1. Row 0 reaches this at its centre tap.
  if (x == 0.0) return 1.0;
  double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

}  // namespace

std::expected<SincResampler, std::string> SincResampler::create(double ratio, double max_relative_ratio,
                                                                const SincParameters& params, std::size_t chunk_size) {
  if (!std::isfinite(ratio) || ratio <= 0.0) return std::unexpected(fmt::format("invalid resampling ratio {}", ratio));
  if (!std::isfinite(max_relative_ratio) || max_relative_ratio < 1.0)
    return std::unexpected(fmt::format("invalid maximum relative ratio {}", max_relative_ratio));
  // An even length puts taps/2 - 1 taps before the position and taps/2 after it, the split
  // `process` relies on.
  if (params.sinc_len < 2 || params.sinc_len % 2 != 0)
    return std::unexpected(fmt::format("sinc length must be even and at least 2, got {}", params.sinc_len));
  if (params.oversampling == 0) return std::unexpected(std::string("oversampling factor must be at least 1"));
  if (!(params.f_cutoff > 0.0 && params.f_cutoff <= 1.0))
    return std::unexpected(fmt::format("cutoff must lie in (0, 1], got {}", params.f_cutoff));

  SincResampler r;
  // From 48 kHz to 16 kHz the ratio is 1/3, so each output sample advances 3 input samples.
  r.step_ = 1.0 / ratio;
  r.taps_ = params.sinc_len;
  r.phases_ = params.oversampling;
  r.chunk_ = chunk_size;

  // Row p holds the kernel for a fractional position p / phases_: the weight of
  // tap a (input offset a - (taps/2 - 1)) is h(p / phases_ + taps/2 - 1 - a).
  const double cutoff = params.f_cutoff * std::min(1.0, ratio);
  const double half = static_cast<double>(r.taps_) / 2.0;
  // The extra row at p = phases_ is the right-hand neighbour of the last phase, so `process` can
  // read the row after its own without a special case.
  std::vector<double> table((r.phases_ + 1) * r.taps_);
  double total = 0.0;
  for (std::size_t p = 0; p <= r.phases_; ++p) {
    for (std::size_t a = 0; a < r.taps_; ++a) {
      // With 64 taps, row 0 runs from x = 31 down to -32 and the last row from 32 to -31, so the
      // window argument below stays within [0, 1].
      double x = static_cast<double>(p) / static_cast<double>(r.phases_) + half - 1.0 - static_cast<double>(a);
      double h = blackman_harris((x + half) / static_cast<double>(r.taps_)) * cutoff * sinc(cutoff * x);
      table[p * r.taps_ + a] = h;
      // The last row is row 0 shifted by one tap; counting it would weigh the whole positions
      // twice.
      if (p < r.phases_) total += h;
    }
  }
  // Unity gain at DC: all phases together sample the kernel `phases_` times per unit.
  const double norm = total / static_cast<double>(r.phases_);
  r.table_.resize(table.size());
  std::transform(table.begin(), table.end(), r.table_.begin(),
                 [norm](double h) { return static_cast<float>(h / norm); });
  return r;
}

std::expected<std::vector<float>, std::string> SincResampler::process(std::span<const float> input) {
  if (input.size() != chunk_) {
    return std::unexpected(fmt::format("wrong number of input frames: expected {}, got {}", chunk_, input.size()));
  }
  std::vector<float> out;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input.size());
  const std::ptrdiff_t left = static_cast<std::ptrdiff_t>(taps_ / 2) - 1;  // taps before the position
  const std::ptrdiff_t right = static_cast<std::ptrdiff_t>(taps_ / 2);     // taps after it
  // With 64 taps and 100 samples this is 67. An input of 32 samples or fewer gives an empty
  // result, not an error.
  const std::ptrdiff_t last = n - 1 - right;  // highest whole position whose taps have all arrived
  if (last < 0) return out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(last + 1) / step_) + 1);

  for (std::size_t k = 0;; ++k) {
    // Computed from k rather than summed up, so rounding errors do not accumulate over a long
    // buffer.
    double t = static_cast<double>(k) * step_;
    auto i = static_cast<std::ptrdiff_t>(std::floor(t));
    if (i > last) break;
    double q = (t - static_cast<double>(i)) * static_cast<double>(phases_);
    // From 44.1 kHz to 16 kHz, k = 1 gives t = 2.75625, i = 2, q = 12.1, p = 12 and frac = 0.1.
    // The limit keeps row1 inside the table should rounding lift q to phases_.
    auto p = std::min(static_cast<std::size_t>(q), phases_ - 1);
    auto frac = static_cast<float>(q - static_cast<double>(p));
    const float* row0 = &table_[p * taps_];
    const float* row1 = row0 + taps_;
    std::ptrdiff_t first = i - left;
    std::size_t a0 = first < 0 ? static_cast<std::size_t>(-first) : 0;  // input before 0 is silence
    float y0 = 0.0f, y1 = 0.0f;
    for (std::size_t a = a0; a < taps_; ++a) {
      // The highest index is i + taps_/2, which the check against `last` keeps at or below n - 1.
      float x = input[static_cast<std::size_t>(first + static_cast<std::ptrdiff_t>(a))];
      y0 += row0[a] * x;
      y1 += row1[a] * x;
    }
    out.push_back(y0 + frac * (y1 - y0));
  }
  return out;
}

std::expected<std::vector<float>, DictationError> resample_audio(std::span<const float> samples,
                                                                 std::uint32_t source_rate, std::uint32_t target_rate) {
  if (source_rate == target_rate) return std::vector<float>(samples.begin(), samples.end());
  double ratio = static_cast<double>(target_rate) / static_cast<double>(source_rate);
  // When only one rate is zero, the ratio is zero or not finite and `create` refuses it.
  auto resampler = SincResampler::create(ratio, 2.0, SincParameters{}, samples.size());
  if (!resampler) return std::unexpected(DictationError::resampling(resampler.error()));
  auto out = resampler->process(samples);
  if (!out) return std::unexpected(DictationError::resampling(out.error()));
  return std::move(*out);
}

}  // namespace velmoran::transcribe::transcription
