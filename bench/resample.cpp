// Resampling to 16 kHz in one call over the whole buffer, as the transcription
// step does, against the duration of the audio and against plain linear
// interpolation (the cheapest resampler, no anti-aliasing) of the same buffer.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "transcribe/transcription/resampler.hpp"

using namespace velmoran::transcribe::transcription;

namespace {

template <class Fn>
double best_of(int runs, Fn fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

std::vector<float> linear(const std::vector<float>& in, double step) {
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(in.size()) / step) + 1);
  for (double t = 0; t + 1 < static_cast<double>(in.size()); t += step) {
    auto i = static_cast<std::size_t>(t);
    float f = static_cast<float>(t - static_cast<double>(i));
    out.push_back(in[i] + f * (in[i + 1] - in[i]));
  }
  return out;
}

}  // namespace

int main() {
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::printf("%-10s %8s %12s %12s %14s\n", "rate", "audio s", "resample s", "res/audio", "res/linear");
  for (std::uint32_t rate : {48000u, 44100u, 22050u}) {
    const double seconds = 20.0;  // the most unconfirmed audio a step normally sees
    std::vector<float> audio(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < audio.size(); ++i)
      audio[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / rate)) +
                 noise(rng);
    std::size_t sink = 0;
    double ours = best_of(5, [&] { sink += resample_audio(audio, rate, 16000)->size(); });
    double base = best_of(5, [&] { sink += linear(audio, rate / 16000.0).size(); });
    std::printf("%-10u %8.1f %12.4f %12.5f %14.1f\n", rate, seconds, ours, ours / seconds, ours / base);
    if (sink == 0) return 1;
  }
  return 0;
}
