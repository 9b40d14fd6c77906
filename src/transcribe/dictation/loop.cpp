/*
 * Runs one dictation from model loading to the final text. After the setup, a polling loop watches
 * the cells shared with the capture; once speech is followed by a long enough pause, it takes the
 * collected samples, passes them to the transcription step and publishes the confirmed text and
 * events. Unconfirmed audio and the confirmed text carry over from step to step. When the running
 * flag is cleared, what remains is transcribed once more and the result is added to the text.
 */
#include "transcribe/dictation/loop.hpp"

#include <thread>
#include <vector>

#include "host/logging.hpp"
#include "transcribe/audio/capture.hpp"
#include "transcribe/audio/gate.hpp"
#include "transcribe/transcription/config.hpp"
#include "transcribe/transcription/step.hpp"
#include "transcribe/transcription/whisper_model.hpp"
#include "text/utf8.hpp"

namespace velmoran::transcribe::dictation {

namespace {

template <class T>
T read_cell(audio::Locked<T>& cell) {
  std::lock_guard lock(cell.mu);
  return cell.value;
}

std::vector<float> take_samples(audio::CaptureCells& cells) {
  std::vector<float> taken;
  std::lock_guard lock(cells.sample_buffer.mu);
  // Swapping with an empty vector takes all samples and empties the buffer in one step, so the
  // lock is held only briefly and no sample is copied or handed out twice.
  taken.swap(cells.sample_buffer.value);
  return taken;
}

double seconds(std::size_t samples, std::uint32_t rate) {
  return static_cast<double>(samples) / static_cast<double>(rate);
}

void replace_transcript(SharedTranscript& transcript, const std::string& text) {
  std::lock_guard lock(transcript.mu);
  transcript.text = text;
}

}  // namespace

std::string stream_open_message(const DictationError& error) {
  std::string text;
  switch (error.kind()) {
    case DictationError::Kind::NoInputDevice:
      text = "Kein Eingabegerät gefunden";
      break;
    case DictationError::Kind::AudioConfig:
      text = "Fehler beim Abrufen der Audio-Konfiguration: " + error.cause();
      break;
    case DictationError::Kind::StreamBuild:
      // Uses the bare cause because display() would repeat the prefix added at the end.
      text = error.cause();
      break;
    case DictationError::Kind::UnsupportedSampleFormat:
      text = "Nicht unterstütztes Sample-Format";
      break;
    default:
      text = error.display();
      break;
  }
  return "Fehler beim Erstellen des Audio-Streams: " + text;
}

std::expected<void, std::string> run_dictation_loop(const LoopDevices& devices, const std::atomic<bool>& is_running,
                                                    SharedTranscript& transcript,
                                                    const std::filesystem::path& app_data_dir,
                                                    WhisperModelSize model_size) {
  const audio::SpeechGateConfig gate;
  auto config = transcription::build_transcription_config(app_data_dir, model_size);
  log::infof(kLogTarget, "Lade Whisper-Modell: {}", config.model_path);

  // The model is loaded before the microphone is opened, so a model that fails to load ends the
  // start without any recording.
  auto transcriber = devices.load_model ? devices.load_model(config) : transcription::create_whisper_context(config);
  if (!transcriber) return std::unexpected("Fehler beim Laden des Whisper-Modells: " + transcriber.error().cause());
  auto state = transcription::create_decoding_state(*transcriber);
  if (!state) return std::unexpected("Fehler beim Erstellen des Whisper-States: " + state.error().display());

  auto cells = std::make_shared<audio::CaptureCells>();
  // The host outlives its stream: the stream is declared after it.
  std::unique_ptr<audio::AudioHost> host = devices.make_audio();
  auto capture = audio::open_input_device(*host, gate, cells, devices.clock);
  if (!capture) return std::unexpected(stream_open_message(capture.error()));
  if (auto started = capture->stream->start(); !started)
    return std::unexpected("Fehler beim Starten des Audio-Streams: " + started.error());
  const std::uint32_t rate = capture->sample_rate;
  log::infof(kLogTarget, "Diktat gestartet (Sample-Rate: {} Hz)", rate);

  EventSink& events = *devices.events;
  std::vector<float> pending_audio;
  std::string confirmed_text;
  bool last_emitted_speaking = false;

  while (is_running.load()) {
    std::this_thread::sleep_for(devices.tick);
    const bool speaking = read_cell(cells->speaking);
    const auto last_voice = read_cell(cells->last_voice);
    // An utterance is over when speech was detected and the last voice is at least silence_ms old.
    // If silence_ms were 800, a voice heard 750 ms ago would wait for a later tick, and one from
    // 820 ms ago would be ready.
    const bool ready =
        speaking && last_voice &&
        std::chrono::duration_cast<std::chrono::milliseconds>(devices.clock->now() - *last_voice).count() >=
            static_cast<std::int64_t>(gate.silence_ms);

    // Status is sent here on a change only, not on every tick.
    if (speaking != last_emitted_speaking) {
      (void)events.status({speaking, false});
      last_emitted_speaking = speaking;
    }
    if (!ready) continue;

    {
      // Clearing the flag marks this pause as handled; left set, the next tick could find the same
      // old last_voice and be ready again.
      std::lock_guard lock(cells->speaking.mu);
      cells->speaking.value = false;
    }
    std::vector<float> taken = take_samples(*cells);
    if (taken.empty()) {
      last_emitted_speaking = false;
      continue;
    }

    log::infof(kLogTarget, "Verarbeite {:.1f}s Audio...", seconds(taken.size(), rate));
    (void)events.status({false, true});
    auto result =
        transcription::transcribe_accumulated_audio(**state, taken, pending_audio, confirmed_text, rate, *transcriber);
    if (result) {
      // Stored before the event goes out, so a failed send does not lose the text.
      replace_transcript(transcript, confirmed_text);
      if (auto sent = events.update({confirmed_text, result->pending}); !sent)
        log::errorf(kLogTarget, "Fehler beim Senden des Events: {}", sent.error());
      // Lengths only: the text is what the patient said.
      log::infof(kLogTarget, "Transkription - Bestätigt: {} Zeichen | Pending: {} Zeichen",
                 text::scalar_count(result->confirmed_part), text::scalar_count(result->pending));
    }
    (void)events.status({false, false});
    last_emitted_speaking = false;
  }

  std::vector<float> rest = take_samples(*cells);
  // The last step gets no new samples, so the rest is joined to the audio still pending, in the
  // order of recording.
  pending_audio.insert(pending_audio.end(), rest.begin(), rest.end());
  if (!pending_audio.empty()) {
    log::infof(kLogTarget, "Verarbeite restliche {:.1f}s Audio...", seconds(pending_audio.size(), rate));
    (void)events.status({false, true});
    auto result =
        transcription::transcribe_accumulated_audio(**state, {}, pending_audio, confirmed_text, rate, *transcriber);
    // No further step will confirm the pending text, so it is counted as confirmed now.
    if (result && !result->pending.empty()) {
      // Joins with one space unless the text is empty or already ends in a space or newline:
      // "Guten" and "Tag" give "Guten Tag".
      if (!confirmed_text.empty() && confirmed_text.back() != ' ' && confirmed_text.back() != '\n')
        confirmed_text += ' ';
      confirmed_text += result->pending;
    }
    (void)events.status({false, false});
  }
  replace_transcript(transcript, confirmed_text);
  log::info(kLogTarget, "Diktat beendet");
  return {};
}

}  // namespace velmoran::transcribe::dictation
