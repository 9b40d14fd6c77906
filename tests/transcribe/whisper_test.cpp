/*
 * Checks speech recognition from its settings down to real decoding steps. Configuration and
 * parameter tests compare plain values, while the model tests write a small generated model into a
 * temporary folder and pass its path through create_whisper_context and create_decoding_state to a
 * step function. A step reads audio and updates the caller's pending samples and confirmed text in
 * place. Since the words a tiny model produces mean nothing, expect_sound_step checks only
 * relations between a step's input and output.
 */
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "transcribe/audio/gate.hpp"
#include "transcribe/transcription/step.hpp"
#include "transcribe/transcription/whisper_model.hpp"
#include "text/utf8.hpp"
#include "fixtures.hpp"

namespace velmoran::transcribe::transcription {
namespace {

using test::TempDir;

// German prefix plus the library's own text. Missing, garbage, empty and truncated files are all
// expected to give this same sentence.
const std::string kLoadError = "Fehler beim Laden des Whisper-Modells: Failed to create a new whisper context.";

TEST(TranscriptionConfig, ModelFileInTheDataFolderAndFixedDecodingSettings) {
  struct Case {
    WhisperModelSize size;
    const char* name;
    const char* file;
  };
  const Case cases[] = {
      {WhisperModelSize::SmallQuantized, "SmallQuantized", "ggml-small-cv11-german-q4_k.bin"},
      {WhisperModelSize::Small, "Small", "ggml-small-cv11-german.bin"},
      {WhisperModelSize::Large, "Large", "ggml-large-v3-turbo-german.bin"},
  };
  for (const auto& c : cases) {
    auto config = build_transcription_config("/home/u/.local/share/com.example.velmoran", c.size);
    // The folder is passed without a trailing slash, so the builder has to put the separator in
    // itself.
    EXPECT_EQ(config.model_path, std::string("/home/u/.local/share/com.example.velmoran/") + c.file);
    EXPECT_EQ(config.language, "de");
    EXPECT_EQ(config.n_threads, 8);
    EXPECT_EQ(config.beam_size, 5);
    EXPECT_EQ(config.model_size, c.size);

    // Name lookup, writing to JSON and reading from JSON must agree on one spelling for each size.
    EXPECT_EQ(model_size_from_name(c.name), c.size);
    EXPECT_EQ(nlohmann::json(c.size), c.name);
    EXPECT_EQ(nlohmann::json(c.name).get<WhisperModelSize>(), c.size);
  }
  EXPECT_EQ(kDefaultModelSize, WhisperModelSize::SmallQuantized);
  // Matching is exact: other letter case, an empty name or one trailing blank gives no size, not
  // the nearest one.
  for (const char* bad : {"small", "SMALL", "", "Medium", "SmallQuantized "})
    EXPECT_FALSE(model_size_from_name(bad)) << bad;
  // Reading from JSON throws where the lookup by name returns nothing. A number is refused too, so
  // an index cannot pass for a size.
  EXPECT_THROW(nlohmann::json("large").get<WhisperModelSize>(), std::invalid_argument);
  EXPECT_THROW(nlohmann::json(2).get<WhisperModelSize>(), std::invalid_argument);
}

TEST(WhisperParams, ContextAndDecodingAsConfigured) {
  for (auto size : {WhisperModelSize::SmallQuantized, WhisperModelSize::Small, WhisperModelSize::Large}) {
    auto c = whisper_context_params_for(size);
    EXPECT_FALSE(c.use_gpu);
    EXPECT_FALSE(c.flash_attn);
    EXPECT_EQ(c.gpu_device, 0);
    EXPECT_TRUE(c.dtw_token_timestamps);
    // The preset names the decoder heads used for token timing, so it must fit the model's
    // architecture. Both small models share one preset.
    EXPECT_EQ(c.dtw_aheads_preset,
              size == WhisperModelSize::Large ? WHISPER_AHEADS_LARGE_V3_TURBO : WHISPER_AHEADS_SMALL);
    // 128 * 1024 * 1024 bytes, which is 128 MiB.
    EXPECT_EQ(c.dtw_mem_size, 134'217'728u);
  }

  DecodeRequest request{"de", 8, 5, 1.0f, std::string("Bisher.")};
  auto p = whisper_full_params_for(request);
  EXPECT_EQ(p.strategy, WHISPER_SAMPLING_BEAM_SEARCH);
  EXPECT_EQ(p.beam_search.beam_size, 5);
  EXPECT_EQ(p.beam_search.patience, 1.0f);
  EXPECT_EQ(p.n_threads, 8);
  EXPECT_FALSE(p.translate);
  EXPECT_FALSE(p.print_special);
  EXPECT_FALSE(p.print_progress);
  EXPECT_FALSE(p.print_realtime);
  EXPECT_FALSE(p.print_timestamps);
  EXPECT_TRUE(p.token_timestamps);
  EXPECT_STREQ(p.language, "de");
  EXPECT_TRUE(p.suppress_blank);
  EXPECT_TRUE(p.suppress_nst);
  // The library's struct holds bare char pointers and owns no text, so the strings are compared
  // while the request is still unchanged.
  EXPECT_STREQ(p.initial_prompt, "Bisher.");

  // Everything else keeps the library's beam-search defaults.
  auto defaults = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  // With no prompt the field must keep the library's default. EXPECT_EQ compares the pointers
  // here, so a pointer to an empty string would not pass for a null default.
  request.initial_prompt.reset();
  auto q = whisper_full_params_for(request);
  EXPECT_EQ(q.initial_prompt, defaults.initial_prompt);
  EXPECT_EQ(q.temperature, defaults.temperature);
  EXPECT_EQ(q.no_context, defaults.no_context);
  EXPECT_EQ(q.single_segment, defaults.single_segment);
  EXPECT_EQ(q.max_len, defaults.max_len);
}

TEST(WhisperModel, UnloadableFilesAnswerTheModelLoadText) {
  TempDir dir;
  {
    std::ofstream garbage(dir / "garbage.bin", std::ios::binary);
    // The fixed seed gives the same bytes on every run; the cast keeps the low byte of each
    // number.
    std::mt19937 rng(7);
    for (int i = 0; i < 65536; ++i) garbage.put(static_cast<char>(rng()));
  }
  std::ofstream(dir / "empty.bin").close();
  test::write_tiny_model(dir / "whole.bin");
  // The first half stays valid, so this load gets further than the garbage file's before it fails.
  std::filesystem::copy_file(dir / "whole.bin", dir / "truncated.bin");
  std::filesystem::resize_file(dir / "truncated.bin", std::filesystem::file_size(dir / "whole.bin") / 2);

  std::vector<const char*> names = {"missing.bin", "garbage.bin", "empty.bin"};
#ifndef __SANITIZE_ADDRESS__
  // whisper.cpp leaks the weights it allocated when a load fails this late
  // (its failure path deletes the context without freeing the buffers).
  names.push_back("truncated.bin");
#endif
  for (const char* name : names) {
    TranscriptionConfig config;
    config.model_path = (dir / name).string();
    auto loaded = create_whisper_context(config);
    // Must stop the test on success, because reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(loaded) << name;
    EXPECT_EQ(loaded.error().kind(), DictationError::Kind::ModelLoad) << name;
    EXPECT_EQ(loaded.error().display(), kLoadError) << name;
  }

  TranscriptionConfig nul;
  // As a C string this path would end at the NUL and name whole.bin, a loadable file, so the
  // refusal shows that the path is not silently cut. The NUL is added as a one-character string
  // because appending a literal would stop in front of it.
  nul.model_path = (dir / "whole.bin").string() + std::string(1, '\0') + "x";
  auto refused = create_whisper_context(nul);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("Fehler beim Laden des Whisper-Modells: "));
}

// The shape a step's result must have whatever the model says.
void expect_sound_step(const std::optional<StepResult>& result, const std::vector<float>& step_audio,
                       const std::vector<float>& pending_after, const std::string& confirmed_before,
                       const std::string& confirmed_after) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(result);
  for (const std::string* text : {&result->confirmed_part, &result->pending}) {
    // Repairing and trimming must change nothing, so the text is already well-formed and has no
    // outer blanks.
    EXPECT_EQ(text::repair(*text), *text);
    EXPECT_EQ(text::trim(*text), *text);
    // These two openings mark whisper's special tokens, such as timestamps, which must not reach
    // the text.
    EXPECT_EQ(text->find("[_"), std::string::npos) << *text;
    EXPECT_EQ(text->find("<|"), std::string::npos) << *text;
  }
  // Checked before the comparison below, whose start would otherwise lie in front of the audio's
  // first sample.
  ASSERT_LE(result->tail_audio.size(), step_audio.size());
  EXPECT_TRUE(std::equal(result->tail_audio.begin(), result->tail_audio.end(),
                         step_audio.end() - static_cast<std::ptrdiff_t>(result->tail_audio.size())));
  EXPECT_EQ(pending_after, result->tail_audio);
  // Joined by one space only when both sides have text: "A" and "B" give "A B", an empty start
  // gives "B", and an empty part leaves the text as it was.
  std::string expected = confirmed_before;
  if (!result->confirmed_part.empty()) expected += (expected.empty() ? "" : " ") + result->confirmed_part;
  EXPECT_EQ(confirmed_after, expected);
}

TEST(WhisperModel, TinyModelLoadsAndRunsStepsOnGermanSpeech) {
  TempDir dir;
  test::write_tiny_model(dir / "ggml-small-cv11-german-q4_k.bin");
  // Recorded at 22050 Hz while whisper works at 16 kHz, so the step depends on the sample rate
  // passed to it. The tail is still compared in the recording's own samples.
  auto speech = test::read_wav(test::speech_wav(dir, "speech", "Frau Müller berichtet über Schlafstörungen.",
                                                "-r 22050 -c 1 -e signed-integer -b 16"));
  const auto mono = audio::to_mono(std::span(std::get<std::vector<std::int16_t>>(speech.samples)), 1);

  // The configuration picks the file name from the size, so the model above had to be written
  // under exactly that name.
  auto transcriber = create_whisper_context(build_transcription_config(dir.path(), WhisperModelSize::SmallQuantized));
  ASSERT_TRUE(transcriber) << transcriber.error().display();
  transcriber->config.n_threads = test::kRecognizerThreads;
  auto state = create_decoding_state(*transcriber);
  ASSERT_TRUE(state) << state.error().display();

  // First without a prompt, then with one that holds umlauts; the state is reused.
  for (std::string confirmed : {std::string(), std::string("Sie kam pünktlich, wirkte müde.")}) {
    std::vector<float> pending;
    // Kept as a copy because the step extends confirmed in place.
    const std::string before = confirmed;
    auto result = transcribe_accumulated_audio(**state, mono, pending, confirmed, speech.sample_rate, *transcriber);
    expect_sound_step(result, mono, pending, before, confirmed);
  }
}

TEST(WhisperModel, LargeAlignmentHeadsCreateAState) {
  TempDir dir;
  test::write_tiny_model(dir / "ggml-large-v3-turbo-german.bin");
  auto transcriber = create_whisper_context(build_transcription_config(dir.path(), WhisperModelSize::Large));
  ASSERT_TRUE(transcriber) << transcriber.error().display();
  auto state = create_decoding_state(*transcriber);
  ASSERT_TRUE(state) << state.error().display();
  // A state keeps its model alive after the transcriber is gone.
  transcriber = std::unexpected(DictationError::model_load("released"));
  std::vector<float> pending;
  std::string confirmed;
  // One second at 16000 samples per second. A step of 0.17 radians per sample makes about 433 Hz
  // (0.17 * 16000 / 6.283).
  const std::vector<float> tone = [] {
    std::vector<float> v(16000);
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = 0.3f * static_cast<float>(std::sin(0.17 * static_cast<double>(i)));
    return v;
  }();
  // Carries settings and a null context, so the step can reach the model only through the state.
  Transcriber only_config{build_transcription_config(dir.path(), WhisperModelSize::Large), nullptr};
  only_config.config.n_threads = test::kRecognizerThreads;
  auto result = transcribe_accumulated_audio(**state, tone, pending, confirmed, 16000, only_config);
  expect_sound_step(result, tone, pending, "", confirmed);
}

TEST(WhisperModel, EmptyAudioIsARecognitionFailureNotTheLastSpectrogram) {
  TempDir dir;
  test::write_tiny_model(dir / "m.bin");
  TranscriptionConfig config;
  config.model_path = (dir / "m.bin").string();
  auto transcriber = create_whisper_context(config);
  ASSERT_TRUE(transcriber);
  auto state = create_decoding_state(*transcriber);
  ASSERT_TRUE(state);
  test::LogRecorder logs;
  // The result only says that there is no text; the log line below tells this refusal from another
  // failure.
  EXPECT_FALSE(transcribe_and_split(**state, {}, {}, 16000, config, std::nullopt));
  EXPECT_TRUE(logs.contains("Transkriptionsfehler: no audio samples"));
}

}  // namespace
}  // namespace velmoran::transcribe::transcription
