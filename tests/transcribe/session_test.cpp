/*
 * Runs dictation at two levels. The session tests call start_dictation and stop_dictation directly
 * on a DictationState, with a Rig supplying a scripted model, a fake audio host and an event sink;
 * the command tests send JSON commands through the invoke harness and read replies, events and log
 * files. Starting launches a thread that shares the transcript, guarded by its mutex, and the
 * is_running flag with the caller. Failures after a successful start therefore arrive as events,
 * not as the start result.
 */
#include <fstream>
#include <sstream>

#include "app/startup.hpp"
#include "host/application.hpp"
#include "loop_fixtures.hpp"
#include "helpers/invoke.hpp"

namespace velmoran::transcribe::dictation {
namespace {

using namespace std::chrono_literals;
using test::Rig;
using test::tok;

// The lambda holds its own copy of the path, so resolving the data folder later does not depend on
// a reference to dir.
DictationBackend backend_for(const Rig& rig, const test::TempDir& dir) {
  return {[path = dir.path()] { return std::expected<std::filesystem::path, std::string>(path); }, rig.devices()};
}

// Takes the mutex because the dictation thread may be writing the text. The copy is made before
// the lock is released.
std::string transcript_of(DictationState& state) {
  std::lock_guard lock(state.transcript->mu);
  return state.transcript->text;
}

TEST(DictationSession, StartRunsUntilStoppedAndRefusesASecondStart) {
  test::TempDir dir;
  Rig rig(test::read_wav(test::speech_wav(dir, "speech", "Guten Morgen.", "-r 16000 -c 1 -e signed-integer -b 16")));
  // The scripted answer differs from the spoken sentence on purpose: finding "Guten Tag" later
  // shows that the text came from this script.
  rig.model->script->answers.push_back(
      std::vector<transcription::RecognizedSegment>{{tok(" Guten", 40), tok(" Tag", 80)}});
  DictationState state;
  {
    // Leftover text makes the empty transcript after the start meaningful. The block ends the lock
    // before transcript_of takes the same mutex.
    std::lock_guard lock(state.transcript->mu);
    state.transcript->text = "vom letzten Mal";
  }
  ASSERT_TRUE(start_dictation(state, backend_for(rig, dir), WhisperModelSize::SmallQuantized));
  EXPECT_EQ(transcript_of(state), "");
  EXPECT_TRUE(state.is_running->load());

  // A refused start must leave the first run untouched: the flag stays set, and the stop below
  // still returns the first run's text.
  auto second = start_dictation(state, backend_for(rig, dir), WhisperModelSize::Large);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Diktat läuft bereits");
  EXPECT_TRUE(state.is_running->load());

  // Stopping before the recording has been played could end the run without the speech, so the
  // test waits here.
  ASSERT_TRUE(rig.host->wait_until_played());
  auto first = stop_dictation(state);
  // "Guten Tag" has no sentence mark, yet stopping hands it over as confirmed and leaves nothing
  // pending.
  EXPECT_EQ(first.confirmed, "Guten Tag");
  EXPECT_EQ(first.pending, "");
  EXPECT_FALSE(state.is_running->load());
  EXPECT_FALSE(state.thread_handle);
  // Again: the same text at once.
  auto again = stop_dictation(state);
  EXPECT_EQ(again.confirmed, "Guten Tag");
}

TEST(DictationSession, AFailedDictationReportsAndCanBeStartedAgain) {
  test::TempDir dir;
  test::LogRecorder logs;
  Rig rig(test::silence_wav(dir));
  rig.host->no_device = true;
  DictationState state;
  // The start succeeds although no device exists, since the stream is built afterwards on the
  // dictation thread. The error must be awaited through the sink before the events are read.
  ASSERT_TRUE(start_dictation(state, backend_for(rig, dir), WhisperModelSize::SmallQuantized));
  ASSERT_TRUE(rig.sink->wait_count(1));
  const auto events = rig.sink->events();
  EXPECT_EQ(events[0].event, "transcription-error");
  EXPECT_EQ(events[0].payload,
            (nlohmann::json{{"message", "Fehler beim Erstellen des Audio-Streams: Kein Eingabegerät gefunden"}}));
  EXPECT_TRUE(logs.contains("Diktierfehler: Fehler beim Erstellen des Audio-Streams: Kein Eingabegerät gefunden"));

  // The failed thread's handle is still stored; the next start replaces it.
  rig.host->no_device = false;
  // The flag is the thread's last action, after the event.
  for (int i = 0; i < 60'000 && state.is_running->load(); ++i) std::this_thread::sleep_for(1ms);
  // The wait above gives up after 60,000 sleeps of 1 ms. Without this check a timeout would look
  // like a refused second start.
  ASSERT_FALSE(state.is_running->load());
  ASSERT_TRUE(start_dictation(state, backend_for(rig, dir), WhisperModelSize::SmallQuantized));
  EXPECT_TRUE(state.is_running->load());
  EXPECT_EQ(stop_dictation(state).confirmed, "");
}

TEST(DictationSession, AnUnresolvableDataFolderStartsNothing) {
  test::TempDir dir;
  Rig rig(test::silence_wav(dir));
  DictationState state;
  {
    std::lock_guard lock(state.transcript->mu);
    state.transcript->text = "alt";
  }
  // The folder resolver fails here, which start_dictation reports directly as its own error, with
  // no event and no thread.
  DictationBackend backend{
      [] { return std::expected<std::filesystem::path, std::string>(std::unexpected("kein HOME")); }, rig.devices()};
  auto started = start_dictation(state, std::move(backend), WhisperModelSize::SmallQuantized);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Konnte App-Datenverzeichnis nicht ermitteln: kein HOME");
  // The flag has to be clear after the failure, or the next start would be refused as already
  // running.
  EXPECT_FALSE(state.is_running->load());
  EXPECT_FALSE(state.thread_handle);
  // The old text is gone even though nothing was started, so callers cannot count on a failed
  // start keeping the last transcript.
  EXPECT_EQ(transcript_of(state), "");
}

TEST(DictationSession, TheExitPathEndsARunningDictationBeforeTeardown) {
  velmoran::test::TempHome home;
  // The environment has to point into the temporary home before setup_hook runs, so that folders
  // looked up through these variables land there.
  setenv("HOME", home.path().c_str(), 1);
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    setenv(var, (home.path() / var).c_str(), 1);
  test::TempDir dir;
  Rig rig(test::silence_wav(dir));
  auto app = std::make_unique<host::Application>();
  app::setup_hook(*app);
  auto state = app->state<DictationState>();
  ASSERT_TRUE(start_dictation(*state, backend_for(rig, dir), WhisperModelSize::SmallQuantized));
  // The checks follow without any waiting, so on_exit must have stopped and joined the thread by
  // the time it returns, while the application object still exists.
  app::on_exit(*app);
  EXPECT_FALSE(state->is_running->load());
  EXPECT_FALSE(state->thread_handle);
}

// --- Through the command harness, as the page calls them -----------------------

std::string read_logs(const velmoran::test::TempHome& home) {
  std::string all;
  // Files come in no fixed order, so the joined text is good for searching but not for checking
  // sequence. A missing logs folder throws and fails the test.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.app_data() / "logs")) {
    std::ifstream in(entry.path());
    std::stringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

// Keeps the messages in the order they were sent and skips other events, such as status changes.
std::vector<std::string> error_messages(const velmoran::test::InvokeRun& run) {
  std::vector<std::string> out;
  for (const auto& e : run.events)
    if (e["event"] == "transcription-error") out.push_back(e["payload"]["message"]);
  return out;
}

TEST(DictationCommands, WithoutAModelFileTheDictationEndsWithTheLoadError) {
  // These strings are pasted into the command as raw JSON, which is why Large carries its own
  // quotes and null does not. The log check below shows that null selects the small model.
  for (const char* size : {"null", R"("Large")"}) {
    SCOPED_TRACE(size);
    velmoran::test::TempHome home;
    auto run = velmoran::test::run_invoke(home, {std::string(R"(["start_dictation",{"modelSize":)") + size + "}]",
                                                 R"(["stop_dictation",{}])", R"(["is_dictating",{}])"});
    ASSERT_EQ(run.replies.size(), 3u) << run.stderr_text;
    // The reply to the start is a success even though the model file is missing; the load error
    // reaches the page as a single event.
    EXPECT_TRUE(run.replies[0].ok);
    EXPECT_EQ(run.replies[0].text, "null");
    EXPECT_TRUE(run.replies[1].ok);
    EXPECT_EQ(run.replies[1].text, R"({"confirmed":"","pending":""})");
    EXPECT_EQ(run.replies[2].text, "false");
    auto messages = error_messages(run);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Fehler beim Laden des Whisper-Modells: ")) << messages[0];
    const std::string logs = read_logs(home);
    EXPECT_NE(
        logs.find(std::string(size) == "null" ? "ggml-small-cv11-german-q4_k.bin" : "ggml-large-v3-turbo-german.bin"),
        std::string::npos);
    EXPECT_NE(logs.find("Diktierfehler: Fehler beim Laden des Whisper-Modells: "), std::string::npos);
  }
}

TEST(DictationCommands, WithAModelButNoSoundCardTheStreamCannotBeBuilt) {
  velmoran::test::TempHome home;
  std::filesystem::create_directories(home.app_data());
  // With a loadable model under the small model's file name, the run gets past loading and fails
  // at the next stage, the audio stream. The start command omits modelSize altogether, which picks
  // the same file as null does.
  test::write_tiny_model(home.app_data() / "ggml-small-cv11-german-q4_k.bin");
  auto run = velmoran::test::run_invoke(home, {R"(["start_dictation",{}])", R"(["stop_dictation",{}])"});
  ASSERT_EQ(run.replies.size(), 2u) << run.stderr_text;
  EXPECT_EQ(run.replies[0].text, "null");
  EXPECT_EQ(run.replies[1].text, R"({"confirmed":"","pending":""})");
  EXPECT_EQ(error_messages(run),
            std::vector<std::string>{"Fehler beim Erstellen des Audio-Streams: Kein Eingabegerät gefunden"});
}

TEST(DictationCommands, StopWithoutADictationAndRefusedArguments) {
  auto replies = velmoran::test::invoke({R"(["stop_dictation",{}])", R"(["is_dictating",{}])",
                                         R"(["start_dictation",{"modelSize":"Medium"}])", R"(["is_dictating",{}])"});
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0].text, R"({"confirmed":"","pending":""})");
  EXPECT_EQ(replies[1].text, "false");
  EXPECT_FALSE(replies[2].ok);
  // An unknown size is rejected while the arguments are read, before the command body runs, so the
  // last query still finds no dictation.
  EXPECT_FALSE(velmoran::test::reached_body(replies[2]));
  EXPECT_EQ(replies[3].text, "false");
}

}  // namespace
}  // namespace velmoran::transcribe::dictation
