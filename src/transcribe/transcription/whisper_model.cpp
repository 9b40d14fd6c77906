/*
 * Serves the recogniser interface with whisper.cpp. `create_whisper_context` loads a model file
 * into a shared context, `create_decoding_state` makes a state on it, and the state's `recognize`
 * runs the decoder and copies segments and tokens out of the library. Contexts are
 * reference-counted, so a state may outlive the model object that made it. Library exceptions and
 * null results become error values at this boundary. A process-wide counter tells the log callback
 * whether loading is under way.
 */
#include "transcribe/transcription/whisper_model.hpp"

#include <atomic>
#include <climits>
#include <exception>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "host/logging.hpp"

namespace velmoran::transcribe::transcription {

namespace {

constexpr const char* kLoadFailed = "Failed to create a new whisper context.";
constexpr std::size_t kDtwWorkingMemory = 134'217'728;  // 128 MiB

// The library's own messages are kept only while a model loads or a state is
// made (they tell why a file does not load). During recognition they are
// dropped: some of them quote prompt text, and dictated text is never logged.
std::atomic<int> g_loading{0};

// Called by the library for each of its messages. Outside a loading scope it returns at once, and
// inside one it passes on only warnings and errors.
void library_log(ggml_log_level level, const char* text, void*) {
  if (g_loading.load() == 0 || !text) return;
  if (level != GGML_LOG_LEVEL_ERROR && level != GGML_LOG_LEVEL_WARN) return;
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.empty()) log::debugf(kLogTarget, "whisper: {}", line);
}

// Opens the log for the lifetime of the object. A counter rather than a flag lets scopes overlap:
// when two loads run at once, the first to finish leaves the count at 1 and the other still logs.
struct LoadingScope {
  LoadingScope() {
    static std::once_flag once;
    // The callback is global to the library, so it is installed once, before the first load, and
    // stays in place.
    std::call_once(once, [] { whisper_log_set(library_log, nullptr); });
    g_loading.fetch_add(1);
  }
  ~LoadingScope() { g_loading.fetch_sub(1); }
  // A copy would lower the counter a second time without having raised it.
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;
};

class WhisperState final : public DecodingState {
 public:
  // Takes ownership of `state` and a share in the context.
  WhisperState(std::shared_ptr<whisper_context> ctx, whisper_state* state) : ctx_(std::move(ctx)), state_(state) {}
  // The destructor body runs before the members are destroyed, so the state is freed while its
  // context still exists.
  ~WhisperState() override { whisper_free_state(state_); }
  // A copy would free the same state twice.
  WhisperState(const WhisperState&) = delete;
  WhisperState& operator=(const WhisperState&) = delete;

  std::expected<std::vector<RecognizedSegment>, std::string> recognize(std::span<const float> samples,
                                                                       const DecodeRequest& request) override {
    // With no samples the library would silently decode the previous step's spectrogram.
    if (samples.empty()) return std::unexpected(std::string("no audio samples"));
    // The library takes the sample count as an int; a larger size would not survive the cast
    // below.
    if (samples.size() > static_cast<std::size_t>(INT_MAX))
      return std::unexpected(fmt::format("too many audio samples ({})", samples.size()));
    try {
      // The parameters hold pointers into `request`, which stays alive for the whole call.
      whisper_full_params params = whisper_full_params_for(request);
      int rc = whisper_full_with_state(ctx_.get(), state_, params, samples.data(), static_cast<int>(samples.size()));
      if (rc != 0) return std::unexpected(fmt::format("full recognition failed with code {}", rc));
      std::vector<RecognizedSegment> segments;
      int n_segments = whisper_full_n_segments_from_state(state_);
      // A negative count would turn into a huge size when cast.
      segments.reserve(static_cast<std::size_t>(std::max(n_segments, 0)));
      for (int s = 0; s < n_segments; ++s) {
        RecognizedSegment& segment = segments.emplace_back();
        int n_tokens = whisper_full_n_tokens_from_state(state_, s);
        for (int t = 0; t < n_tokens; ++t) {
          RecognizedToken token;
          // Building a string from a null pointer is undefined, so such a token keeps nullopt.
          // Otherwise the bytes are copied and no longer depend on the state, which the next
          // recognition overwrites.
          if (const char* text = whisper_full_get_token_text_from_state(ctx_.get(), state_, s, t)) token.bytes = text;
          whisper_token_data data = whisper_full_get_token_data_from_state(state_, s, t);
          token.t0 = data.t0;
          token.t1 = data.t1;
          segment.push_back(std::move(token));
        }
      }
      return segments;
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  }

 private:
  std::shared_ptr<whisper_context> ctx_;
  whisper_state* state_;
};

class WhisperModel final : public SpeechModel {
 public:
  // The deleter frees the context once the model and every state made from it are gone.
  explicit WhisperModel(whisper_context* ctx) : ctx_(ctx, whisper_free) {}

  std::expected<std::unique_ptr<DecodingState>, DictationError> create_state() override {
    LoadingScope scope;
    whisper_state* state = nullptr;
    try {
      state = whisper_init_state(ctx_.get());
    } catch (const std::exception&) {
      // An exception and a null result end in the same error below.
      state = nullptr;
    }
    if (!state) return std::unexpected(DictationError::model_load(kLoadFailed));
    return std::make_unique<WhisperState>(ctx_, state);
  }

 private:
  std::shared_ptr<whisper_context> ctx_;  // each state keeps its model alive
};

}  // namespace

whisper_context_params whisper_context_params_for(WhisperModelSize size) {
  whisper_context_params p = whisper_context_default_params();
  p.use_gpu = false;
  // The library does not combine flash attention with the DTW timestamps requested below.
  p.flash_attn = false;
  p.gpu_device = 0;
  p.dtw_token_timestamps = true;
  // Alignment heads are positions in the layers of one particular model, so the preset must fit
  // the file that is loaded. Every size other than Large gets the small model's heads.
  p.dtw_aheads_preset = size == WhisperModelSize::Large ? WHISPER_AHEADS_LARGE_V3_TURBO : WHISPER_AHEADS_SMALL;
  p.dtw_mem_size = kDtwWorkingMemory;
  return p;
}

whisper_full_params whisper_full_params_for(const DecodeRequest& request) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  p.beam_search.beam_size = request.beam_size;
  p.beam_search.patience = request.patience;
  p.n_threads = request.n_threads;
  p.translate = false;
  // The print options would write to standard output, past the program's own log.
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  // Needed for the t0 and t1 of each token; without them the step could not tell where to cut the
  // audio.
  p.token_timestamps = true;
  p.language = request.language.c_str();
  p.suppress_blank = true;
  p.suppress_nst = true;
  if (request.initial_prompt) p.initial_prompt = request.initial_prompt->c_str();
  return p;
}

std::expected<Transcriber, DictationError> create_whisper_context(const TranscriptionConfig& config) {
  // c_str() would end at the NUL, and the library would open a shorter, different path.
  if (config.model_path.find('\0') != std::string::npos)
    return std::unexpected(DictationError::model_load("model path contains a NUL byte"));
  LoadingScope scope;
  whisper_context* ctx = nullptr;
  try {
    // Loads the weights only. Decoding memory comes with each state, so one loaded model can serve
    // several dictations.
    ctx = whisper_init_from_file_with_params_no_state(config.model_path.c_str(),
                                                      whisper_context_params_for(config.model_size));
  } catch (const std::exception&) {
    ctx = nullptr;
  }
  if (!ctx) return std::unexpected(DictationError::model_load(kLoadFailed));
  // The configuration is copied along, because language, threads and beam size are needed again at
  // each recognition.
  return Transcriber{config, std::make_shared<WhisperModel>(ctx)};
}

std::expected<std::unique_ptr<DecodingState>, DictationError> create_decoding_state(const Transcriber& transcriber) {
  // `Transcriber` is a plain struct and can exist without a model.
  if (!transcriber.model) return std::unexpected(DictationError::model_load(kLoadFailed));
  return transcriber.model->create_state();
}

}  // namespace velmoran::transcribe::transcription
