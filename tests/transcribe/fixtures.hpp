#pragma once
#include "../helpers/log_capture.hpp"
// Test fixtures of the dictation pipeline, made at test time: temporary folders,
// German speech from espeak-ng converted with sox, a WAV reader, an audio host
// that plays a WAV file through the capture callbacks, a clock the test moves,
// a scripted recogniser, a log recorder and a tiny random-weight whisper model.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "host/logging.hpp"
#include "transcribe/audio/input.hpp"
#include "transcribe/clock.hpp"
#include "transcribe/transcription/recognizer.hpp"

namespace velmoran::transcribe::test {

namespace fs = std::filesystem;
using LogRecorder = velmoran::test::LogCapture;

// A private temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "velmoran-transcribe-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline void run_or_throw(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// German speech as espeak-ng speaks it (22,050 Hz mono, 16-bit), then converted
// by sox with `sox_format` (output options such as "-r 48000 -c 2 -e floating-point -b 32").
inline fs::path speech_wav(const TempDir& dir, const std::string& name, const std::string& text,
                           const std::string& sox_format = "") {
  fs::path raw = dir / (name + ".espeak.wav");
  fs::path out = dir / (name + ".wav");
  run_or_throw("espeak-ng -v de -w " + shell_quote(raw.string()) + " " + shell_quote(text));
  run_or_throw("sox " + shell_quote(raw.string()) + " " + sox_format + " " + shell_quote(out.string()));
  return out;
}

// A sox-synthesised file: `sox_format` output options, then `effects` (e.g. "synth 1 whitenoise vol 0.001").
inline fs::path synth_wav(const TempDir& dir, const std::string& name, const std::string& sox_format,
                          const std::string& effects) {
  fs::path out = dir / (name + ".wav");
  run_or_throw("sox -n " + sox_format + " " + shell_quote(out.string()) + " " + effects);
  return out;
}

struct WavData {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::variant<std::vector<std::int16_t>, std::vector<float>> samples;  // interleaved
  std::size_t frames() const {
    return std::visit([&](const auto& v) { return v.size() / channels; }, samples);
  }
};

// Reads 16-bit integer and 32-bit float PCM WAV files (plain or extensible header).
inline WavData read_wav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto read = [&]<class T>(std::size_t at, T v) {
    if (at + sizeof(T) > bytes.size()) throw std::runtime_error("truncated WAV file: " + path.string());
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
  };
  auto u16 = [&](std::size_t at) { return read(at, std::uint16_t{}); };
  auto u32 = [&](std::size_t at) { return read(at, std::uint32_t{}); };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    throw std::runtime_error("not a WAV file: " + path.string());
  WavData wav;
  std::uint16_t format = 0, bits = 0;
  for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
    std::string id(bytes.data() + pos, 4);
    std::uint32_t size = u32(pos + 4);
    std::size_t body = pos + 8;
    if (id == "fmt ") {
      format = u16(body);
      wav.channels = u16(body + 2);
      wav.sample_rate = u32(body + 4);
      bits = u16(body + 14);
      if (format == 0xFFFE) format = u16(body + 24);  // the sub-format GUID starts with the tag
    } else if (id == "data") {
      std::size_t n = std::min<std::size_t>(size, bytes.size() - body);
      if (format == 1 && bits == 16) {
        std::vector<std::int16_t> v(n / 2);
        std::memcpy(v.data(), bytes.data() + body, v.size() * 2);
        wav.samples = std::move(v);
      } else if (format == 3 && bits == 32) {
        std::vector<float> v(n / 4);
        std::memcpy(v.data(), bytes.data() + body, v.size() * 4);
        wav.samples = std::move(v);
      } else {
        throw std::runtime_error("unsupported WAV encoding in " + path.string());
      }
      return wav;
    }
    pos = body + size + (size & 1);
  }
  throw std::runtime_error("no data chunk in " + path.string());
}

// A clock the test sets. It counts its readings, so that a test can wait until
// a reader has looked at the time it set.
class ManualClock final : public Clock {
 public:
  time_point now() const override {
    std::lock_guard lock(mu_);
    ++reads_;
    read_.notify_all();
    return now_;
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  // Waits until the clock has been read `n` more times.
  bool wait_reads(std::uint64_t n, std::chrono::seconds timeout = std::chrono::seconds(120)) const {
    std::unique_lock lock(mu_);
    const std::uint64_t target = reads_ + n;
    return read_.wait_for(lock, timeout, [&] { return reads_ >= target; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable read_;
  mutable std::uint64_t reads_ = 0;
  time_point now_{std::chrono::seconds(1000)};
};

// An audio host whose default input device plays a WAV file: once started, a
// thread of its own hands the file to the stream's data callback in chunks, as
// a sound card's capture thread would. Faults of the library can be set.
class WavInputHost final : public audio::AudioHost {
 public:
  explicit WavInputHost(WavData wav, std::size_t chunk_frames = 480)
      : wav_(std::make_shared<WavData>(std::move(wav))), chunk_frames_(chunk_frames) {}

  bool no_device = false;
  std::optional<std::string> config_error;
  std::optional<std::string> build_error;
  std::optional<audio::SampleFormat> reported_format;  // instead of the file's

  std::unique_ptr<audio::InputDevice> default_input_device() override {
    if (no_device) return nullptr;
    return std::make_unique<Device>(*this);
  }

  // Waits until the whole file has been delivered.
  bool wait_until_played(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(progress_->mu);
    return progress_->cv.wait_for(lock, timeout, [&] { return progress_->done; });
  }

 private:
  struct Progress {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };

  class Stream final : public audio::InputStream {
   public:
    Stream(std::shared_ptr<const WavData> wav, std::size_t chunk, audio::StreamCallbacks cb,
           std::shared_ptr<Progress> progress)
        : wav_(std::move(wav)), chunk_(chunk), cb_(std::move(cb)), progress_(std::move(progress)) {}
    ~Stream() override {
      stop_ = true;
      if (thread_.joinable()) thread_.join();
    }
    std::expected<void, std::string> start() override {
      thread_ = std::thread([this] {
        std::visit([this](const auto& v) { play(std::span(v)); }, wav_->samples);
        std::lock_guard lock(progress_->mu);
        progress_->done = true;
        progress_->cv.notify_all();
      });
      return {};
    }

   private:
    template <class T>
    void play(std::span<const T> all) {
      const std::size_t step = chunk_ * wav_->channels;
      for (std::size_t at = 0; at < all.size() && !stop_; at += step) {
        auto chunk = all.subspan(at, std::min(step, all.size() - at));
        if constexpr (std::is_same_v<T, float>)
          cb_.on_f32(chunk);
        else
          cb_.on_i16(chunk);
      }
    }
    std::shared_ptr<const WavData> wav_;
    std::size_t chunk_;
    audio::StreamCallbacks cb_;
    std::shared_ptr<Progress> progress_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };

  class Device final : public audio::InputDevice {
   public:
    explicit Device(WavInputHost& host) : host_(host) {}
    std::optional<std::string> name() const override { return "WAV-Datei"; }
    std::expected<audio::StreamConfig, std::string> default_config() const override {
      if (host_.config_error) return std::unexpected(*host_.config_error);
      auto format = std::holds_alternative<std::vector<float>>(host_.wav_->samples) ? audio::SampleFormat::Float32
                                                                                    : audio::SampleFormat::Int16;
      return audio::StreamConfig{host_.wav_->sample_rate, host_.wav_->channels, host_.reported_format.value_or(format)};
    }
    std::expected<std::unique_ptr<audio::InputStream>, std::string> build_stream(
        const audio::StreamConfig&, audio::StreamCallbacks callbacks) override {
      if (host_.build_error) return std::unexpected(*host_.build_error);
      return std::make_unique<Stream>(host_.wav_, host_.chunk_frames_, std::move(callbacks), host_.progress_);
    }

   private:
    WavInputHost& host_;
  };

  std::shared_ptr<const WavData> wav_;
  std::size_t chunk_frames_;
  std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
};

// Token helpers for scripted recognition.
inline transcription::RecognizedToken tok(std::string bytes, std::int64_t t1 = 0) {
  return {std::move(bytes), t1 > 0 ? t1 - 10 : 0, t1};
}

// A decoding state that answers with a fixed script and records what it was asked.
class ScriptedState final : public transcription::DecodingState {
 public:
  using Answer = std::expected<std::vector<transcription::RecognizedSegment>, std::string>;
  std::vector<Answer> answers;  // one per call, in order
  std::vector<transcription::DecodeRequest> requests;
  std::vector<std::size_t> sample_counts;

  Answer recognize(std::span<const float> samples, const transcription::DecodeRequest& request) override {
    requests.push_back(request);
    sample_counts.push_back(samples.size());
    if (answers.empty()) return std::unexpected(std::string("no scripted answer left"));
    Answer a = std::move(answers.front());
    answers.erase(answers.begin());
    return a;
  }
};

// --- A tiny whisper model in the legacy ggml format ---------------------------
// The recogniser's worker threads spin while they wait for each other, so
// several test programs each running eight of them on a small machine slow each
// other down a hundredfold. The tiny model needs no more than one; its output
// does not depend on the thread count.
inline constexpr std::int32_t kRecognizerThreads = 1;

// Random weights, so its text is garbage; it exercises the real loading, state
// creation and full decoding path. The text decoder has 12 layers of 16 heads so
// that the alignment heads of both the small and the large-v3-turbo presets exist.
struct TinyModelShape {
  std::int32_t n_vocab = 51865;  // the special token ids are fixed from here on
  std::int32_t n_audio_ctx = 1500;
  std::int32_t n_state = 64;
  std::int32_t n_audio_head = 4;
  std::int32_t n_audio_layer = 1;
  std::int32_t n_text_ctx = 64;
  std::int32_t n_text_head = 16;
  std::int32_t n_text_layer = 12;
  std::int32_t n_mels = 80;
};

inline std::uint16_t to_half(float f) {
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  std::uint32_t sign = (x >> 16) & 0x8000;
  std::int32_t exp = static_cast<std::int32_t>((x >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mant = x & 0x7FFFFF;
  if (exp <= 0) return static_cast<std::uint16_t>(sign);  // tiny values become zero
  if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
  std::uint32_t h = sign | (static_cast<std::uint32_t>(exp) << 10) | (mant >> 13);
  if (mant & 0x1000) ++h;  // round half up
  return static_cast<std::uint16_t>(h);
}

inline void write_tiny_model(const fs::path& path, const TinyModelShape& m = {}) {
  std::ofstream out(path, std::ios::binary);
  auto i32 = [&](std::int32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> weight(-0.08f, 0.08f);

  i32(0x67676d6c);  // "ggml"
  for (std::int32_t v : {m.n_vocab, m.n_audio_ctx, m.n_state, m.n_audio_head, m.n_audio_layer, m.n_text_ctx, m.n_state,
                         m.n_text_head, m.n_text_layer, m.n_mels, 1 /* f16 */})
    i32(v);

  // Mel filters: n_mel x n_fft, with n_fft 201.
  i32(m.n_mels);
  i32(201);
  std::uniform_real_distribution<float> filter(0.0f, 0.02f);
  for (int i = 0; i < m.n_mels * 201; ++i) {
    float f = filter(rng);
    out.write(reinterpret_cast<const char*>(&f), 4);
  }

  // Text tokens (the special ones above them are added by the library): every
  // single byte first, so that any text tokenizes (and " " exists), then
  // word pieces, some with marks.
  const std::int32_t n_text_tokens = 50257;
  i32(n_text_tokens);
  for (std::int32_t i = 0; i < n_text_tokens; ++i) {
    std::string word;
    if (i < 256) {
      word = std::string(1, static_cast<char>(i));
    } else {
      word = (i % 3 ? " w" : "w") + std::to_string(i);
      if (i % 17 == 0) word += ".";
      if (i % 13 == 0) word += ",";
    }
    i32(static_cast<std::int32_t>(word.size()));
    out.write(word.data(), static_cast<std::streamsize>(word.size()));
  }

  enum Kind { F32Ones, F32Zeros, F32Random, F16Random };
  auto tensor = [&](const std::string& name, std::vector<std::int32_t> ne, Kind kind) {
    i32(static_cast<std::int32_t>(ne.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(kind == F16Random ? 1 : 0);
    std::int64_t n = 1;
    for (auto d : ne) {
      i32(d);
      n *= d;
    }
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    for (std::int64_t k = 0; k < n; ++k) {
      if (kind == F16Random) {
        std::uint16_t h = to_half(weight(rng));
        out.write(reinterpret_cast<const char*>(&h), 2);
      } else {
        float f = kind == F32Ones ? 1.0f : kind == F32Zeros ? 0.0f : weight(rng);
        out.write(reinterpret_cast<const char*>(&f), 4);
      }
    }
  };
  const std::int32_t s = m.n_state;
  auto block = [&](const std::string& p, bool cross) {
    tensor(p + "mlp_ln.weight", {s}, F32Ones);
    tensor(p + "mlp_ln.bias", {s}, F32Zeros);
    tensor(p + "mlp.0.weight", {s, 4 * s}, F16Random);
    tensor(p + "mlp.0.bias", {4 * s}, F32Zeros);
    tensor(p + "mlp.2.weight", {4 * s, s}, F16Random);
    tensor(p + "mlp.2.bias", {s}, F32Zeros);
    for (std::string a : cross ? std::vector<std::string>{"attn", "cross_attn"} : std::vector<std::string>{"attn"}) {
      tensor(p + a + "_ln.weight", {s}, F32Ones);
      tensor(p + a + "_ln.bias", {s}, F32Zeros);
      tensor(p + a + ".query.weight", {s, s}, F16Random);
      tensor(p + a + ".query.bias", {s}, F32Zeros);
      tensor(p + a + ".key.weight", {s, s}, F16Random);
      tensor(p + a + ".value.weight", {s, s}, F16Random);
      tensor(p + a + ".value.bias", {s}, F32Zeros);
      tensor(p + a + ".out.weight", {s, s}, F16Random);
      tensor(p + a + ".out.bias", {s}, F32Zeros);
    }
  };
  tensor("encoder.positional_embedding", {s, m.n_audio_ctx}, F32Random);
  tensor("encoder.conv1.weight", {3, m.n_mels, s}, F16Random);
  tensor("encoder.conv1.bias", {1, s}, F32Zeros);
  tensor("encoder.conv2.weight", {3, s, s}, F16Random);
  tensor("encoder.conv2.bias", {1, s}, F32Zeros);
  tensor("encoder.ln_post.weight", {s}, F32Ones);
  tensor("encoder.ln_post.bias", {s}, F32Zeros);
  for (int l = 0; l < m.n_audio_layer; ++l) block("encoder.blocks." + std::to_string(l) + ".", false);
  tensor("decoder.positional_embedding", {s, m.n_text_ctx}, F32Random);
  tensor("decoder.token_embedding.weight", {s, m.n_vocab}, F16Random);
  tensor("decoder.ln.weight", {s}, F32Ones);
  tensor("decoder.ln.bias", {s}, F32Zeros);
  for (int l = 0; l < m.n_text_layer; ++l) block("decoder.blocks." + std::to_string(l) + ".", true);
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace velmoran::transcribe::test
