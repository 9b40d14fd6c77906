// Transcription step time against the duration of the audio it transcribes
// (below 1.0 the recogniser keeps up with speech). Needs a real German whisper
// model, which does not ship with the program:
//   VELMORAN_WHISPER_MODEL=/path/to/ggml-small-cv11-german-q4_k.bin bench_transcribe
// VELMORAN_WHISPER_MODEL_SIZE (SmallQuantized, Small, Large) picks the alignment
// heads; the default is SmallQuantized.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/logging.hpp"
#include "transcribe/transcription/step.hpp"
#include "transcribe/transcription/whisper_model.hpp"

namespace fs = std::filesystem;
using namespace velmoran::transcribe;
using namespace velmoran::transcribe::transcription;

namespace {

// Speech is synthesised by espeak-ng, converted by sox to raw samples at the rate below, and
// passed with that same rate to transcribe_accumulated_audio. One model context and one decoding
// state serve all runs, and the fastest of three runs counts for each text. Exit status 0 means
// measured or skipped, 1 that the model, the state or a step failed, and 2 an unknown size name,
// no temporary folder or no audio.
constexpr std::uint32_t kDeviceRate = 48000;

const char* kSentences[] = {
    "Die Patientin berichtet über anhaltende Schlafstörungen seit drei Wochen.",
    "Sie wirkt im Gespräch müde, aber zugewandt und gut orientiert.",
    "Wir vereinbaren, das Schlaftagebuch bis zur nächsten Sitzung weiterzuführen.",
    "Außerdem besprechen wir Übungen zur Entspannung am Abend.",
};

// German speech at a device-like rate, as mono float samples.
std::vector<float> speech(const fs::path& dir, const std::string& text) {
  // The text reaches espeak-ng through a file, so its characters need no shell quoting; only the
  // paths stand in the command. The temporary stream closes at the end of its statement, so the
  // file is complete before the command reads it.
  const fs::path wav = dir / "speech.wav", raw = dir / "speech.f32";
  std::ofstream(dir / "text.txt") << text;
  std::string cmd = "espeak-ng -v de -f '" + (dir / "text.txt").string() + "' -w '" + wav.string() + "' && sox '" +
                    wav.string() + "' -t raw -e floating-point -b 32 -c 1 -r " + std::to_string(kDeviceRate) + " '" +
                    raw.string() + "'";
  // Because of the &&, sox runs only after espeak-ng succeeded, and a failure of either gives an
  // empty vector, which main takes as the error.
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  // Raw output has no header, so the file size alone gives the sample count: at 4 bytes a sample,
  // 192,000 bytes are 48,000 samples, or one second.
  std::vector<float> samples(fs::file_size(raw) / sizeof(float));
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

}  // namespace

int main() {
  const char* model = std::getenv("VELMORAN_WHISPER_MODEL");
  // The null and empty tests must come before fs::exists, which cannot take a null pointer.
  if (!model || !*model || !fs::exists(model)) {
    std::printf(
        "bench_transcribe: SKIPPED - no German whisper model given "
        "(set VELMORAN_WHISPER_MODEL to a model file; none ships with the program)\n");
    return 0;
  }
  WhisperModelSize size = kDefaultModelSize;
  if (const char* s = std::getenv("VELMORAN_WHISPER_MODEL_SIZE")) {
    auto parsed = model_size_from_name(s);
    // An unknown name ends the run instead of falling back to the default.
    if (!parsed) {
      std::fprintf(stderr, "unknown VELMORAN_WHISPER_MODEL_SIZE %s\n", s);
      return 2;
    }
    size = *parsed;
  }
  velmoran::log::set_stdout_enabled(false);

  std::string tmpl = (fs::temp_directory_path() / "velmoran-bench-XXXXXX").string();
  // mkdtemp writes the final name over the six X in place, so dir may be taken from tmpl only
  // afterwards.
  if (!mkdtemp(tmpl.data())) return 2;
  const fs::path dir = tmpl;

  TranscriptionConfig config = build_transcription_config(dir, size);
  // The given file replaces the path the configuration was built with; this has to happen before
  // the context is created from it.
  config.model_path = model;
  auto transcriber = create_whisper_context(config);
  if (!transcriber) {
    std::fprintf(stderr, "%s\n", transcriber.error().display().c_str());
    return 1;
  }
  // Declared after the context, the state is also destroyed before it.
  auto state = create_decoding_state(*transcriber);
  if (!state) {
    std::fprintf(stderr, "%s\n", state.error().display().c_str());
    return 1;
  }

  std::printf("bench_transcribe: %s, %d threads, beam %d\n", model, config.n_threads, config.beam_size);
  std::printf("%-28s %10s %10s %12s\n", "audio", "audio s", "step s", "step/audio");
  // One utterance, and close to the 20 s that unconfirmed audio can grow to.
  std::string all;
  for (const char* s : kSentences) all += std::string(s) + " ";
  const std::pair<const char*, std::string> cases[] = {{"one sentence, 48 kHz", kSentences[0]},
                                                       {"four sentences, 48 kHz", all}};
  for (const auto& [label, text] : cases) {
    auto audio = speech(dir, text);
    if (audio.empty()) {
      std::fprintf(stderr, "espeak-ng or sox failed\n");
      return 2;
    }
    const double seconds = static_cast<double>(audio.size()) / kDeviceRate;
    // Starts above any real time, so the first run always replaces it.
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
      // Both start empty in each run, so no samples or text from an earlier run are handed to the
      // next.
      std::vector<float> pending;
      std::string confirmed;
      auto t0 = std::chrono::steady_clock::now();
      auto result = transcribe_accumulated_audio(**state, audio, pending, confirmed, kDeviceRate, *transcriber);
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (!result) {
        std::fprintf(stderr, "the step failed\n");
        return 1;
      }
      best = std::min(best, took);
    }
    // A best step of 2.5 s on 10 s of audio prints 0.250.
    std::printf("%-28s %10.2f %10.2f %12.3f\n", label, seconds, best, best / seconds);
  }
  std::error_code ec;
  // With the error code argument, a folder that cannot be removed does not throw after the results
  // are printed.
  fs::remove_all(dir, ec);
  return 0;
}
