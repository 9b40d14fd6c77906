/*
 * Tests the way from an input device to the shared capture cells: frames are mixed down to mono, a
 * gate on mean energy decides whether a chunk opens or continues an utterance, and
 * open_input_device connects this to a stream. The gate is first driven directly with a manual
 * clock, then through WavInputHost, which plays WAV data as if it came from a device. Opening
 * failures, log lines and the PortAudio host on a machine without a sound card come last.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include "transcribe/audio/capture.hpp"
#include "transcribe/audio/portaudio_host.hpp"
#include "transcribe/transcription/resampler.hpp"
#include "fixtures.hpp"

namespace velmoran::transcribe::audio {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::TempDir;
using test::WavInputHost;

TEST(SampleConversion, FloatFramesToMono) {
  struct Case {
    const char* name;
    std::vector<float> in;
    std::uint16_t channels;
    std::vector<float> out;
  };
  // A short last frame is filled up with zeros but still divided by the full channel count: 0.6 in
  // stereo gives 0.3, and 0.4 in four channels gives 0.1.
  const Case cases[] = {
      {"mono unchanged", {0.25f, -1.0f, 0.0f}, 1, {0.25f, -1.0f, 0.0f}},
      {"stereo opposite", {0.5f, -0.5f}, 2, {0.0f}},
      {"stereo mean", {0.25f, 0.75f, -1.0f, -1.0f}, 2, {0.5f, -1.0f}},
      {"stereo odd trailing sample paired with 0", {0.2f, 0.4f, 0.6f}, 2, {0.3f, 0.3f}},
      {"four channels", {1.0f, 0.0f, 0.5f, 0.5f, 0.4f}, 4, {0.5f, 0.1f}},
      {"empty", {}, 2, {}},
  };
  for (const auto& c : cases) {
    auto mono = to_mono(std::span<const float>(c.in), c.channels);
    ASSERT_EQ(mono.size(), c.out.size()) << c.name;
    for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_FLOAT_EQ(mono[i], c.out[i]) << c.name << " #" << i;
  }
}

TEST(SampleConversion, Int16FramesToMono) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> in;
    std::uint16_t channels;
    std::vector<float> out;
  };
  // The sum is divided by channels * 32767, which is 65534 in stereo. Two samples of -32768 add up
  // to -65536, beyond 16 bits, so the sum needs a wider type; the result lies slightly below -1
  // and is not clamped.
  const Case cases[] = {
      {"mono full scale", {32767, -32767, 0}, 1, {1.0f, -1.0f, 0.0f}},
      {"stereo full scale", {32767, 32767}, 2, {1.0f}},
      {"stereo sum without overflow", {-32768, -32768}, 2, {-65536.0f / 65534.0f}},
      {"stereo odd trailing sample paired with 0", {100, 200, 32767}, 2, {300.0f / 65534.0f, 32767.0f / 65534.0f}},
  };
  for (const auto& c : cases) {
    auto mono = to_mono(std::span<const std::int16_t>(c.in), c.channels);
    ASSERT_EQ(mono.size(), c.out.size()) << c.name;
    for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_FLOAT_EQ(mono[i], c.out[i]) << c.name << " #" << i;
  }
}

// `ctx` is initialised from `cells` and `clock`, so both must be declared before it. The test
// keeps hold of the same shared objects, which lets it read what the gate wrote and move the time
// the gate sees.
struct Gate {
  std::shared_ptr<CaptureCells> cells = std::make_shared<CaptureCells>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  CallbackContext ctx{cells, 1, SpeechGateConfig{}.energy_threshold, clock};

  std::size_t buffered() {
    std::lock_guard lock(cells->sample_buffer.mu);
    return cells->sample_buffer.value.size();
  }
  bool speaking() {
    std::lock_guard lock(cells->speaking.mu);
    return cells->speaking.value;
  }
  std::optional<Clock::time_point> last_voice() {
    std::lock_guard lock(cells->last_voice.mu);
    return cells->last_voice.value;
  }
};

TEST(VoiceGate, EnergyExactlyAtTheThresholdIsQuiet) {
  const float threshold = SpeechGateConfig{}.energy_threshold;
  // A one-sample chunk whose energy (x * x / 1 in single precision) is exactly the threshold.
  float x = std::sqrt(threshold);
  // The square of the rounded root may miss the threshold slightly, so this walks through
  // neighbouring floats, at most 64 of them. The assertion after it stops the test if no float
  // found squares to the threshold.
  for (int i = 0; i < 64 && x * x != threshold; ++i) x = std::nextafter(x, x * x < threshold ? 1.0f : 0.0f);
  ASSERT_EQ(mean_energy(std::vector<float>{x}), threshold);
  // Neighbouring floats can square to the same rounded value, so one step up may not be enough to
  // pass the threshold.
  float louder = x;
  while (louder * louder <= threshold) louder = std::nextafter(louder, 1.0f);

  Gate g;
  process_input_samples(g.ctx, std::span<const float>(&x, 1));
  EXPECT_FALSE(g.speaking());
  EXPECT_EQ(g.buffered(), 0u);

  process_input_samples(g.ctx, std::span<const float>(&louder, 1));
  EXPECT_TRUE(g.speaking());
  EXPECT_EQ(g.buffered(), 1u);
}

TEST(VoiceGate, UtteranceStartsWithItsFirstVoicedChunkAndKeepsTheQuietAfterIt) {
  Gate g;
  // A constant chunk has the square of its value as mean energy, about 0.000001 for quiet and 0.01
  // for voice, on either side of the threshold.
  const std::vector<float> quiet(480, 0.001f), voice(480, 0.1f);

  process_input_samples(g.ctx, std::span<const float>(quiet));
  EXPECT_EQ(g.buffered(), 0u);
  EXPECT_FALSE(g.speaking());
  EXPECT_FALSE(g.last_voice());

  process_input_samples(g.ctx, std::span<const float>(voice));
  // The manual clock moves only when advanced, so reading it after the call gives the time the
  // gate saw.
  const auto onset = g.clock->now();
  EXPECT_TRUE(g.speaking());
  EXPECT_EQ(g.last_voice(), onset);

  g.clock->advance(10ms);
  process_input_samples(g.ctx, std::span<const float>(quiet));
  EXPECT_EQ(g.buffered(), 960u);
  EXPECT_EQ(g.last_voice(), onset) << "a quiet chunk must not move the last voice";

  // The loop takes the utterance and resets `speaking`: quiet is dropped again.
  {
    std::lock_guard lock(g.cells->speaking.mu);
    g.cells->speaking.value = false;
  }
  {
    std::lock_guard lock(g.cells->sample_buffer.mu);
    g.cells->sample_buffer.value.clear();
  }
  // `last_voice` is still set here, so a past voice by itself does not keep quiet chunks.
  process_input_samples(g.ctx, std::span<const float>(quiet));
  EXPECT_EQ(g.buffered(), 0u);
}

// The expected samples come from to_mono itself, so the file test checks gating and delivery, not
// the mixing, which has its own tables above.
std::vector<float> file_as_mono(const test::WavData& wav) {
  return std::visit([&](const auto& v) { return to_mono(std::span(v), wav.channels); }, wav.samples);
}

TEST(Capture, DeviceLikeSpeechFilesArriveAsOneMonoSamplePerFrame) {
  TempDir dir;
  const std::string text = "Die Sitzung beginnt um zehn Uhr.";
  struct Case {
    const char* name;
    std::string sox_format;
    std::uint32_t rate;
    std::uint16_t channels;
  };
  const Case cases[] = {
      {"48 kHz stereo float", "-r 48000 -c 2 -e floating-point -b 32", 48000, 2},
      {"22,050 Hz mono 16-bit", "-r 22050 -c 1 -e signed-integer -b 16", 22050, 1},
      {"44.1 kHz stereo 16-bit", "-r 44100 -c 2 -e signed-integer -b 16", 44100, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wav = test::read_wav(test::speech_wav(dir, "speech", text, c.sox_format));
    const auto expected = file_as_mono(wav);
    const std::size_t chunk = 480;
    WavInputHost host(wav, chunk);
    auto cells = std::make_shared<CaptureCells>();
    auto capture = open_input_device(host, SpeechGateConfig{}, cells, std::make_shared<SteadyClock>());
    ASSERT_TRUE(capture) << capture.error().display();
    EXPECT_EQ(capture->sample_rate, c.rate);
    EXPECT_EQ(capture->channels, c.channels);
    ASSERT_TRUE(capture->stream->start());
    ASSERT_TRUE(host.wait_until_played());
    capture->stream.reset();

    std::lock_guard lock(cells->sample_buffer.mu);
    const auto& got = cells->sample_buffer.value;
    ASSERT_FALSE(got.empty());
    // Everything from the first voiced chunk to the end, nothing lost or doubled.
    ASSERT_LE(got.size(), expected.size());
    // The gate drops whole chunks before the first voice, so what arrived is the tail of the file.
    // If 48000 samples were expected and 45120 came, start is 2880, six chunks of 480. The
    // assertion before it keeps this unsigned subtraction from wrapping.
    const std::size_t start = expected.size() - got.size();
    EXPECT_EQ(start % chunk, 0u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<std::ptrdiff_t>(start)));
    EXPECT_TRUE(cells->speaking.value);
    EXPECT_TRUE(cells->last_voice.value.has_value());
  }
}

TEST(Capture, SilenceAndQuietNoiseNeverOpenAnUtterance) {
  TempDir dir;
  const char* effects[] = {"trim 0 1", "synth 1 whitenoise vol 0.002", "synth 1 pinknoise vol 0.002"};
  for (const char* e : effects) {
    SCOPED_TRACE(e);
    auto wav = test::read_wav(test::synth_wav(dir, "quiet", "-r 48000 -c 2 -e floating-point -b 32", e));
    // One second is 48000 frames; a file that came out short or empty would otherwise pass as
    // silence.
    ASSERT_GT(wav.frames(), 40000u);
    WavInputHost host(wav);
    auto cells = std::make_shared<CaptureCells>();
    auto capture = open_input_device(host, SpeechGateConfig{}, cells, std::make_shared<SteadyClock>());
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->stream->start());
    ASSERT_TRUE(host.wait_until_played());
    // The cells are read without their mutexes below, so the stream has to be gone first.
    capture->stream.reset();
    EXPECT_TRUE(cells->sample_buffer.value.empty());
    EXPECT_FALSE(cells->speaking.value);
  }
}

TEST(Capture, OpeningFailuresAnswerTheirTexts) {
  test::WavData wav{48000, 2, std::vector<float>(960, 0.0f)};
  struct Case {
    const char* name;
    std::function<void(WavInputHost&)> fault;
    DictationError::Kind kind;
    std::string text;
  };
  // One fault per entry, set on a host of its own. For configuration and build errors the host's
  // message is appended to the text; the other texts are fixed.
  const Case cases[] = {
      {"no device", [](WavInputHost& h) { h.no_device = true; }, DictationError::Kind::NoInputDevice,
       "Kein Eingabegerät gefunden"},
      {"config unreadable", [](WavInputHost& h) { h.config_error = "Device unavailable"; },
       DictationError::Kind::AudioConfig, "Fehler beim Abrufen der Audio-Konfiguration: Device unavailable"},
      {"24-bit samples", [](WavInputHost& h) { h.reported_format = SampleFormat::Int24; },
       DictationError::Kind::UnsupportedSampleFormat, "Nicht unterstütztes Sample-Format"},
      {"8-bit samples", [](WavInputHost& h) { h.reported_format = SampleFormat::UInt8; },
       DictationError::Kind::UnsupportedSampleFormat, "Nicht unterstütztes Sample-Format"},
      {"stream not built", [](WavInputHost& h) { h.build_error = "Invalid number of channels"; },
       DictationError::Kind::StreamBuild, "Fehler beim Erstellen des Audio-Streams: Invalid number of channels"},
  };
  for (const auto& c : cases) {
    WavInputHost host(wav);
    c.fault(host);
    auto capture =
        open_input_device(host, SpeechGateConfig{}, std::make_shared<CaptureCells>(), std::make_shared<SteadyClock>());
    // This must be fatal, because error() may not be called on an expected that holds a value.
    ASSERT_FALSE(capture) << c.name;
    EXPECT_EQ(capture.error().kind(), c.kind) << c.name;
    EXPECT_EQ(capture.error().display(), c.text) << c.name;
  }
}

TEST(Capture, LogsTheDeviceAndStreamErrorsUnderItsTarget) {
  // Has to exist before the device is opened, since the first two lines are logged during opening.
  test::LogRecorder logs;
  test::WavData wav{22050, 1, std::vector<std::int16_t>(441, 0)};
  WavInputHost host(wav);
  auto capture =
      open_input_device(host, SpeechGateConfig{}, std::make_shared<CaptureCells>(), std::make_shared<SteadyClock>());
  ASSERT_TRUE(capture);
  log_stream_error("input overflow");
  EXPECT_TRUE(logs.contains("[INFO][velmoran_lib::transcribe::audio] Verwende Mikrofon: WAV-Datei"));
  EXPECT_TRUE(logs.contains("[INFO][velmoran_lib::transcribe::audio] Sample-Rate: 22050 Hz, Kanäle: 1"));
  EXPECT_TRUE(logs.contains("[ERROR][velmoran_lib::transcribe::audio] Stream-Fehler: input overflow"));
}

// Runs `fn` with the process's stderr sent to a file and returns what was written.
template <class Fn>
std::string stderr_of(Fn fn) {
  TempDir dir;
  const auto path = dir / "stderr";
  // Text buffered earlier goes to the real stderr first. The swap works on the descriptor, so it
  // also catches what C libraries print there.
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, STDERR_FILENO);
  close(fd);
  fn();
  // Flushed before the descriptor is switched back, or buffered output of `fn` would land on the
  // real stderr.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PortAudioCapture, WithoutASoundCardAnswersNoInputDeviceQuietly) {
  std::optional<std::expected<AudioCapture, DictationError>> capture;
  auto noise = stderr_of([&] {
    // The host lives inside the lambda so that output from its construction and destruction is
    // caught too.
    PortAudioHost host;
    capture =
        open_input_device(host, SpeechGateConfig{}, std::make_shared<CaptureCells>(), std::make_shared<SteadyClock>());
  });
  // This tests the inner expected, not the optional, which is filled by now.
  if (*capture) GTEST_SKIP() << "this machine has an input device";
  EXPECT_EQ(capture->error().display(), "Kein Eingabegerät gefunden");
  EXPECT_EQ(noise, "") << "ALSA and JACK must not write to stderr";
}

}  // namespace
}  // namespace velmoran::transcribe::audio
