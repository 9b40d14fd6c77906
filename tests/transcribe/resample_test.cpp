/*
 * Feeds generated sine tones and constant buffers to resample_audio and SincResampler, then judges
 * the output by measuring it instead of comparing samples. Tone tests build an input with sine,
 * resample it to 16 kHz, and compare levels through rms; the pitch test also searches for the
 * strongest frequency with magnitude_at. The remaining tests cover equal rates, very short buffers
 * and the error results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "transcribe/transcription/resampler.hpp"

namespace velmoran::transcribe::transcription {
namespace {

std::vector<float> sine(double hz, std::uint32_t rate, double seconds, double amplitude = 0.5) {
  std::vector<float> v(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return v;
}

// The buffer must not be empty, because the sum is divided by its size.
double rms(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(v.size()));
}

// Magnitude of the signal's component at `hz`.
double magnitude_at(const std::vector<float>& v, std::uint32_t rate, double hz) {
  // Correlates the signal with a cosine and a sine at hz. Dividing by the length makes a tone of
  // amplitude 0.5 read about 0.25, so use the result to compare frequencies, not as an amplitude.
  double re = 0, im = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    double a = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += v[i] * std::cos(a);
    im -= v[i] * std::sin(a);
  }
  return std::hypot(re, im) / static_cast<double>(v.size());
}

TEST(Resampler, OneSecondOf440HzAt48kHzKeepsPitchAndLevel) {
  const auto in = sine(440, 48000, 1.0);
  auto out = resample_audio(in, 48000, 16000);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_NEAR(static_cast<double>(out->size()), 16000.0, 20.0);

  double best_hz = 0, best = 0;
  // With about one second of output, neighbouring whole frequencies can be told apart, so a pitch
  // error of 1 Hz would move the peak off 440.
  for (double hz = 300; hz <= 600; hz += 1) {
    double m = magnitude_at(*out, 16000, hz);
    if (m > best) best = m, best_hz = hz;
  }
  EXPECT_EQ(best_hz, 440);
  EXPECT_NEAR(rms(*out) / rms(in), 1.0, 0.01);
}

TEST(Resampler, KeepsTheSpeechBandAndRemovesWhatWouldAlias) {
  struct Case {
    std::uint32_t from;
    double hz;
    double min_gain, max_gain;
  };
  const Case cases[] = {
      {48000, 1000, 0.99, 1.01},  // speech passes
      {48000, 3000, 0.99, 1.01}, {44100, 1000, 0.99, 1.01},
      {22050, 1000, 0.99, 1.01}, {8000, 440, 0.99, 1.01},  // upsampling keeps its band
      {48000, 14000, 0.0, 0.01},                           // would fold back to 2 kHz
      {44100, 12500, 0.0, 0.01},                           // would fold back to 3.5 kHz
  };
  for (const auto& c : cases) {
    const auto in = sine(c.hz, c.from, 1.0);
    auto out = resample_audio(in, c.from, 16000);
    ASSERT_TRUE(out);
    // All of it but the last half kernel (32 input samples), which is not flushed.
    EXPECT_NEAR(static_cast<double>(out->size()), (c.from - 32.0) * 16000.0 / c.from, 2.0) << c.from;
    // RMS counts energy at whatever frequency it ends up. A 14 kHz tone folded to 16 - 14 = 2 kHz
    // would therefore still show up as gain and break the 0.01 limit.
    double gain = rms(*out) / rms(in);
    EXPECT_GE(gain, c.min_gain) << c.from << " Hz, " << c.hz << " Hz tone";
    EXPECT_LE(gain, c.max_gain) << c.from << " Hz, " << c.hz << " Hz tone";
  }
}

TEST(Resampler, SixteenKilohertzInputIsPassedThrough) {
  const auto in = sine(440, 16000, 0.5);
  auto out = resample_audio(in, 16000, 16000);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, in);
}

TEST(Resampler, ShortAndEmptyBuffersGiveShortOutput) {
  for (std::size_t n : {0u, 1u, 32u, 33u, 100u}) {
    auto out = resample_audio(std::vector<float>(n, 0.1f), 48000, 16000);
    ASSERT_TRUE(out) << n;
    // Going from 48 to 16 kHz leaves a third of the samples, so 100 inputs may give at most 34
    // outputs and an empty input at most one.
    EXPECT_LE(out->size(), n / 3 + 1) << n;
  }
}

TEST(Resampler, FaultsAnswerTheResamplingError) {
  auto zero = resample_audio(std::vector<float>(100, 0.0f), 0, 16000);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().kind(), DictationError::Kind::Resampling);
  EXPECT_TRUE(zero.error().display().starts_with("Fehler beim Resampling: ")) << zero.error().display();

  auto r = SincResampler::create(1.0 / 3.0, 2.0, SincParameters{}, 480);
  ASSERT_TRUE(r);
  // The resampler was created for blocks of 480 samples, and a block one sample short is refused,
  // not padded.
  EXPECT_FALSE(r->process(std::vector<float>(479, 0.0f)));
  EXPECT_FALSE(SincResampler::create(1.0, 2.0, SincParameters{63, 0.91, 16}, 480));
}

}  // namespace
}  // namespace velmoran::transcribe::transcription
