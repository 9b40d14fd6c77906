/*
 * Turns the growing audio of a dictation into confirmed text, one step at a time. Each step
 * appends the new samples, resamples and recognises everything still unconfirmed, and looks for a
 * sentence or clause mark to split at. Text up to the mark is confirmed and its audio dropped; the
 * rest is recognised again next time together with newer audio. The caller owns the two pieces of
 * state that link the steps, `pending_audio` and `confirmed_text`, and both stay consistent when a
 * step fails.
 */
#include "transcribe/transcription/step.hpp"

#include <cmath>
#include <limits>

#include "host/logging.hpp"
#include "transcribe/transcription/resampler.hpp"
#include "text/utf8.hpp"

namespace velmoran::transcribe::transcription {

namespace {

// Log lines carry lengths only: the log travels to the support service in the
// diagnostics archive, and dictated text must never leave the machine.

struct KeptToken {
  // A view into the recognised segments, which must outlive the kept tokens.
  std::string_view bytes;
  std::int64_t t1;
};

std::vector<KeptToken> kept_tokens(const std::vector<RecognizedSegment>& segments) {
  std::vector<KeptToken> kept;
  for (const auto& segment : segments) {
    for (const auto& token : segment) {
      // A token without text can neither add words nor serve as a split point, so its times are
      // ignored too.
      if (!token.bytes) continue;
      std::string_view trimmed = text::trim(*token.bytes);
      // Markers such as [_BEG_] or <|endoftext|> are not speech.
      if (trimmed.empty() || trimmed.front() == '<' || trimmed.front() == '[') continue;
      // Trimming served only the test above. The untrimmed piece is kept, so that spaces between
      // words survive the joining.
      kept.push_back({*token.bytes, token.t1});
    }
  }
  return kept;
}

// Tokens are byte pieces that may split a character, so they are joined as
// bytes and decoded once.
std::string text_of(const std::vector<KeptToken>& kept, std::size_t from, std::size_t to) {
  std::string bytes;
  for (std::size_t i = from; i < to; ++i) bytes += kept[i].bytes;
  std::string decoded = text::repair(bytes);
  return std::string(text::trim(decoded));
}

// Searching single bytes is sound even in a partial character: the marks are ASCII, and the bytes
// of multi-byte UTF-8 characters are all 0x80 or higher.
bool contains_any(std::string_view bytes, std::string_view marks) {
  return bytes.find_first_of(marks) != std::string_view::npos;
}

// The split token: the last sentence mark before the last token, else the last clause mark.
std::optional<std::size_t> split_index(const std::vector<KeptToken>& kept) {
  std::optional<std::size_t> sentence, clause;
  // Written as i + 1 < size so that an empty list does not underflow. For the pieces "Ja" "," "
  // gut" "." " Und" the clause mark is at 1 and the sentence mark at 3, so 3 wins. Without " Und"
  // the full stop would be the last token and the comma would be chosen.
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    if (contains_any(kept[i].bytes, ".!?"))
      sentence = i;
    else if (contains_any(kept[i].bytes, ",:;"))
      clause = i;
  }
  return sentence ? sentence : clause;
}

// 2.5 s at 48000 Hz gives 120000. Negative values and NaN give 0, and values from 2^64 up are
// capped, because converting them to an integer would be undefined.
std::uint64_t sample_index(std::uint32_t rate, double seconds) {
  double v = static_cast<double>(rate) * seconds;
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::vector<float> samples_from(std::span<const float> samples, std::uint64_t index) {
  // A split time at or past the end of the buffer leaves no tail; the check also keeps the
  // iterator below in range.
  if (index >= samples.size()) return {};
  return {samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end()};
}

double seconds(std::size_t samples, std::uint32_t rate) {
  return static_cast<double>(samples) / static_cast<double>(rate);
}

}  // namespace

std::optional<std::string> context_prompt(std::string_view confirmed_text) {
  // With no prompt, the decoder's `initial_prompt` keeps the library's default.
  if (confirmed_text.empty()) return std::nullopt;
  return std::string(text::last_scalars(confirmed_text, kPromptScalars));
}

std::optional<StepResult> transcribe_and_split(DecodingState& state, std::span<const float> samples_16k,
                                               std::span<const float> device_samples, std::uint32_t device_rate,
                                               const TranscriptionConfig& config,
                                               const std::optional<std::string>& prompt) {
  DecodeRequest request{config.language, config.n_threads, config.beam_size, 1.0f, prompt};
  if (prompt) log::debugf(kLogTarget, "Verwende Kontext-Prompt: {} Zeichen", text::scalar_count(*prompt));

  auto segments = state.recognize(samples_16k, request);
  if (!segments) {
    log::errorf(kLogTarget, "Transkriptionsfehler: {}", segments.error());
    return std::nullopt;
  }

  // Measured on the device samples, since these are what the step keeps or drops.
  const double duration = seconds(device_samples.size(), device_rate);
  if (segments->empty()) {
    // Without this bound, audio in which nothing is recognised would pile up
    // and make every later step slower.
    if (duration >= kMaxUnconfirmedSeconds) {
      log::debugf(kLogTarget, "Keine Sprache erkannt in {:.1f}s Audio, verwerfe es", duration);
      // The empty tail makes the caller clear its pending audio.
      return StepResult{};
    }
    return StepResult{{}, {}, {device_samples.begin(), device_samples.end()}};
  }

  // Segments holding nothing but markers leave this empty. The full text is then empty and no
  // split is found, so the length limit below decides, just as for no segments.
  const auto kept = kept_tokens(*segments);
  std::string full = text_of(kept, 0, kept.size());
  log::debugf(kLogTarget, "Vollständiger Text: {} Zeichen", text::scalar_count(full));

  if (auto i = split_index(kept)) {
    // Token times count in 10 ms, so t1 = 250 is a split at 2.5 s.
    double split = static_cast<double>(kept[*i].t1) / 100.0;
    StepResult result{text_of(kept, 0, *i + 1), text_of(kept, *i + 1, kept.size()),
                      samples_from(device_samples, sample_index(device_rate, split))};
    log::debugf(kLogTarget, "Split-Punkt bei {:.2f}s gefunden, schneide Audio", split);
    return result;
  }
  if (duration >= kMaxUnconfirmedSeconds) {
    log::debugf(kLogTarget, "Max Audio-Dauer ({:.1f}s) erreicht, bestätige Text ohne Satzende", duration);
    return StepResult{std::move(full), {}, {}};
  }
  // No mark and still below the limit: nothing is confirmed, and the next step hears this audio
  // again with more context.
  return StepResult{{}, std::move(full), {device_samples.begin(), device_samples.end()}};
}

std::optional<StepResult> transcribe_accumulated_audio(DecodingState& state, std::span<const float> new_samples,
                                                       std::vector<float>& pending_audio, std::string& confirmed_text,
                                                       std::uint32_t device_rate, const Transcriber& transcriber) {
  // Appended before anything can fail, so an early return below loses no samples.
  pending_audio.insert(pending_audio.end(), new_samples.begin(), new_samples.end());
  log::debugf(kLogTarget, "Verarbeite {:.1f}s akkumuliertes Audio...", seconds(pending_audio.size(), device_rate));

  auto samples_16k = resample_audio(pending_audio, device_rate, kRecognizerRate);
  if (!samples_16k) {
    log::errorf(kLogTarget, "Resampling-Fehler: {}", samples_16k.error().display());
    return std::nullopt;
  }

  // The prompt is built from the text confirmed by earlier steps, before this step adds its own
  // part.
  auto result = transcribe_and_split(state, *samples_16k, pending_audio, device_rate, transcriber.config,
                                     context_prompt(confirmed_text));
  if (!result) return std::nullopt;

  if (!result->confirmed_part.empty()) {
    // The parts arrive trimmed, so the gap between them has to be put back here.
    if (!confirmed_text.empty()) confirmed_text += ' ';
    confirmed_text += result->confirmed_part;
  }
  // A copy, because the returned result still carries its tail.
  pending_audio = result->tail_audio;
  if (!pending_audio.empty())
    log::debugf(kLogTarget, "Behalte {:.1f}s Audio für nächste Verarbeitung",
                seconds(pending_audio.size(), device_rate));
  return result;
}

}  // namespace velmoran::transcribe::transcription
