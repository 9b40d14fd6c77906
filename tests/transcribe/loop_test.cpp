/*
 * Runs the dictation loop against a WAV file as microphone and checks its events, transcript, log
 * and errors. Most tests queue the recogniser's answers, start the loop on its own thread, wait
 * until the file has been played and then move the manual clock to end the utterance. They wait
 * for a number of events instead of sleeping. Stopping sends the remaining audio through one more
 * recognition, so the final text is checked after the stop. The start-up failures call the loop
 * directly, since it has to return by itself.
 */
#include <atomic>

#include "loop_fixtures.hpp"

namespace velmoran::transcribe::dictation {
namespace {

using namespace std::chrono_literals;
using test::Rig;
using test::status;
using test::tok;
using test::update;

// The loop on a thread of its own, stopped like stop_dictation does.
struct Running {
  std::atomic<bool> is_running{true};
  SharedTranscript transcript;
  // Written by the loop's thread without a lock, so read it only after stop() has joined that
  // thread.
  std::expected<void, std::string> outcome;
  std::thread thread;

  Running(const LoopDevices& devices, const std::filesystem::path& dir) {
    // Devices and folder are captured by value, because the caller passes a temporary LoopDevices
    // that is gone before the thread ends. The flag and the transcript are used through this, so
    // the object must stay in place until the join.
    thread = std::thread([this, devices, dir] {
      outcome = run_dictation_loop(devices, is_running, transcript, dir, WhisperModelSize::SmallQuantized);
    });
  }
  // A failed ASSERT leaves the test early; without the join here, destroying a running std::thread
  // would end the whole program.
  ~Running() { stop(); }
  // Can be called twice: after the first join the thread is no longer joinable, so the
  // destructor's call does nothing more.
  void stop() {
    is_running = false;
    if (thread.joinable()) thread.join();
  }
  std::string text() {
    // The test reads the text while the loop may still be writing it.
    std::lock_guard lock(transcript.mu);
    return transcript.text;
  }
};

// Approaches the 300 ms limit from both sides: at 299 ms the utterance must still be open, and one
// more millisecond closes it.
TEST(DictationLoop, OneUtteranceThenStopWhileStillPending) {
  test::TempDir dir;
  test::LogRecorder logs;
  Rig rig(test::read_wav(test::speech_wav(dir, "speech", "Die Patientin schläft seit Wochen schlecht.",
                                          "-r 48000 -c 2 -e floating-point -b 32")));
  // The utterance confirms one sentence and leaves "Wie" pending with the audio
  // after 1 s; the rest at the stop is recognised without a sentence mark.
  rig.model->script->answers.push_back(
      std::vector<transcription::RecognizedSegment>{{tok(" Hallo", 50), tok(" Welt.", 100), tok(" Wie", 150)}});
  // Answers the recognition at the stop. It hears "Wie" again, so its text replaces the pending
  // word instead of following it.
  rig.model->script->answers.push_back(
      std::vector<transcription::RecognizedSegment>{{tok(" Wie", 50), tok(" geht", 90)}});

  Running loop(rig.devices(), dir.path());
  ASSERT_TRUE(rig.host->wait_until_played());
  ASSERT_TRUE(rig.sink->wait_count(1));
  // Less than 300 ms of silence keeps the utterance open: the loop reads the
  // clock once a round, so after two readings one whole round has seen 299 ms.
  rig.clock->advance(299ms);
  ASSERT_TRUE(rig.clock->wait_reads(2));
  EXPECT_EQ(rig.sink->events().size(), 1u);
  rig.clock->advance(1ms);
  // The count includes the speaking status from before, so this waits for three new events.
  ASSERT_TRUE(rig.sink->wait_count(4));
  EXPECT_EQ(rig.sink->events(), (std::vector{status(true, false), status(false, true), update("Hallo Welt.", "Wie"),
                                             status(false, false)}));
  // Pending text goes out in the update but is not yet part of the transcript.
  EXPECT_EQ(loop.text(), "Hallo Welt.");

  loop.stop();
  ASSERT_TRUE(loop.outcome) << loop.outcome.error();
  EXPECT_EQ(loop.text(), "Hallo Welt. Wie geht");
  // The rest is transcribed without an update.
  auto events = rig.sink->events();
  // Skips the four events compared above.
  EXPECT_EQ(std::vector(events.begin() + 4, events.end()), (std::vector{status(false, true), status(false, false)}));
  // Only the audio after the split (1 s of the utterance) went into the last step.
  ASSERT_EQ(rig.model->script->sample_counts.size(), 2u);
  // " Welt." ends at 100 in steps of 10 ms, which is 1 s or 16,000 samples at 16 kHz. The
  // tolerance of 100 samples is about 6 ms. Should the second count be the larger one, the
  // unsigned difference wraps to a huge number and the check fails as well.
  EXPECT_NEAR(static_cast<double>(rig.model->script->sample_counts[0] - rig.model->script->sample_counts[1]), 16000.0,
              100.0);

  EXPECT_TRUE(logs.contains("Diktat gestartet (Sample-Rate: 48000 Hz)"));
  EXPECT_TRUE(logs.contains("Transkription - Bestätigt: 11 Zeichen | Pending: 3 Zeichen"));
  EXPECT_TRUE(logs.contains("Verarbeite restliche"));
  EXPECT_TRUE(logs.contains("Diktat beendet"));
  // The log may give lengths, such as 11 for "Hallo Welt.", but not the dictated words.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("Hallo"), std::string::npos) << line;
    EXPECT_EQ(line.find("geht"), std::string::npos) << line;
  }
}

TEST(DictationLoop, StopAppendsThePendingTextWithOneSpace) {
  struct Case {
    std::vector<transcription::RecognizedSegment> first;
    std::string final_text;
  };
  // In the first case "Eins." is confirmed and "zwei" pending; the stop recognises the rest as "
  // drei", giving "Eins. drei". In the second the transcript is empty, so the leading space of "
  // drei" must go.
  const Case cases[] = {
      {{{tok(" Eins.", 40), tok(" zwei", 80)}}, "Eins. drei"},
      // Nothing confirmed yet: the pending text alone.
      {{{tok(" zwei", 80)}}, "drei"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    Rig rig(
        test::read_wav(test::speech_wav(dir, "speech", "Eins, zwei, drei.", "-r 16000 -c 1 -e signed-integer -b 16")));
    rig.model->script->answers.push_back(c.first);
    rig.model->script->answers.push_back(std::vector<transcription::RecognizedSegment>{{tok(" drei", 30)}});
    Running loop(rig.devices(), dir.path());
    ASSERT_TRUE(rig.host->wait_until_played());
    rig.clock->advance(300ms);
    // Waits for the idle status after the update, so that the first answer is used before the stop
    // asks for the second.
    ASSERT_TRUE(rig.sink->wait_count(4));
    loop.stop();
    EXPECT_EQ(loop.text(), c.final_text);
  }
}

TEST(DictationLoop, SilenceOnlySendsNothingAndRecognisesNothing) {
  test::TempDir dir;
  Rig rig(test::silence_wav(dir));
  Running loop(rig.devices(), dir.path());
  ASSERT_TRUE(rig.host->wait_until_played());
  // Far beyond the 300 ms that close an utterance, so a falsely opened one would show up as
  // events.
  rig.clock->advance(1000ms);
  loop.stop();
  ASSERT_TRUE(loop.outcome);
  EXPECT_TRUE(rig.sink->events().empty());
  // The scripted state records a call before it looks for an answer, so a recognition would be
  // seen here even with an empty script.
  EXPECT_TRUE(rig.model->script->sample_counts.empty());
  EXPECT_EQ(loop.text(), "");
}

TEST(DictationLoop, AFailedStepKeepsItsAudioForTheNextTry) {
  test::TempDir dir;
  Rig rig(test::read_wav(test::speech_wav(dir, "speech", "Guten Morgen.", "-r 16000 -c 1 -e signed-integer -b 16")));
  // The first step fails, and the second answer is left for the recognition at the stop.
  rig.model->script->answers.push_back(std::unexpected(std::string("decoder failed")));
  rig.model->script->answers.push_back(
      std::vector<transcription::RecognizedSegment>{{tok(" Guten", 40), tok(" Morgen", 80)}});
  Running loop(rig.devices(), dir.path());
  ASSERT_TRUE(rig.host->wait_until_played());
  rig.clock->advance(300ms);
  // Three events instead of four, as the failed step sends no update.
  ASSERT_TRUE(rig.sink->wait_count(3));
  // No update for the failed step, the status still returns to idle.
  EXPECT_EQ(rig.sink->events(), (std::vector{status(true, false), status(false, true), status(false, false)}));
  EXPECT_EQ(loop.text(), "");
  loop.stop();
  EXPECT_EQ(loop.text(), "Guten Morgen");
  ASSERT_EQ(rig.model->script->sample_counts.size(), 2u);
  // Equal counts show that the failed step neither dropped nor cut the audio.
  EXPECT_EQ(rig.model->script->sample_counts[0], rig.model->script->sample_counts[1]);
}

TEST(DictationLoop, StartUpFailuresEndWithTheirMessageAndNoEvent) {
  struct Case {
    const char* name;
    std::function<void(Rig&, LoopDevices&)> fault;
    std::string message;
  };
  // Each fault changes either the shared host or the devices, and the message names the stage that
  // failed. In the model file case the temporary folder is empty. In the last case loading
  // succeeds but yields a null model, so the error appears only when the state is created and
  // carries both prefixes.
  const Case cases[] = {
      {"no input device", [](Rig& r, LoopDevices&) { r.host->no_device = true; },
       "Fehler beim Erstellen des Audio-Streams: Kein Eingabegerät gefunden"},
      {"device configuration", [](Rig& r, LoopDevices&) { r.host->config_error = "busy"; },
       "Fehler beim Erstellen des Audio-Streams: Fehler beim Abrufen der Audio-Konfiguration: busy"},
      {"stream build", [](Rig& r, LoopDevices&) { r.host->build_error = "Invalid sample rate"; },
       "Fehler beim Erstellen des Audio-Streams: Invalid sample rate"},
      {"sample format", [](Rig& r, LoopDevices&) { r.host->reported_format = audio::SampleFormat::Int24; },
       "Fehler beim Erstellen des Audio-Streams: Nicht unterstütztes Sample-Format"},
      {"model file missing", [](Rig&, LoopDevices& d) { d.load_model = nullptr; },
       "Fehler beim Laden des Whisper-Modells: Failed to create a new whisper context."},
      {"decoding state",
       [](Rig&, LoopDevices& d) {
         d.load_model = [](const transcription::TranscriptionConfig& config) {
           return std::expected<transcription::Transcriber, DictationError>(
               transcription::Transcriber{config, nullptr});
         };
       },
       "Fehler beim Erstellen des Whisper-States: Fehler beim Laden des Whisper-Modells: Failed to create a new "
       "whisper context."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Rig rig(test::silence_wav(dir));
    auto devices = rig.devices();
    // Works on host faults even though the devices are already built, because they share the host
    // with the rig.
    c.fault(rig, devices);
    std::atomic<bool> running{true};
    SharedTranscript transcript;
    // Runs on the test's own thread. The flag stays true, so only the fault can end the loop.
    auto outcome = run_dictation_loop(devices, running, transcript, dir.path(), WhisperModelSize::SmallQuantized);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.message);
    EXPECT_TRUE(rig.sink->events().empty());
  }
}

TEST(DictationLoop, TinyWhisperModelTranscribesGermanSpeechEndToEnd) {
  test::TempDir dir;
  // The name has to match the file the loop looks for in this folder with SmallQuantized.
  test::write_tiny_model(dir / "ggml-small-cv11-german-q4_k.bin");
  Rig rig(test::read_wav(test::speech_wav(dir, "speech", "Frau Müller berichtet über Schlafstörungen.",
                                          "-r 44100 -c 1 -e signed-integer -b 16")));
  Running loop(rig.devices(true), dir.path());
  ASSERT_TRUE(rig.host->wait_until_played());
  rig.clock->advance(300ms);
  // Waits for the idle status and not for a count, then checks that exactly four events led there.
  ASSERT_TRUE(rig.sink->wait_for([](const auto& e) { return !e.empty() && e.back() == status(false, false); }));
  auto events = rig.sink->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].event, "transcription-update");
  const std::string confirmed = events[2].payload["confirmed"];
  const std::string pending = events[2].payload["pending"];
  loop.stop();
  ASSERT_TRUE(loop.outcome) << loop.outcome.error();
  // The random model's text is garbage, but it is all there at the end.
  EXPECT_EQ(loop.text().substr(0, confirmed.size()), confirmed);
  EXPECT_LE(confirmed.size(), loop.text().size());
}

}  // namespace
}  // namespace velmoran::transcribe::dictation
