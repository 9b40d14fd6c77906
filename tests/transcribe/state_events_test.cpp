/*
 * Pins down what the dictation types show to the outside: the event names and JSON sent to the
 * page, the German error texts, and the idle and shutdown behaviour of DictationState. Events go
 * from ApplicationEventSink through host::Application to a recording callback, where they are
 * compared as serialised text. The shutdown test puts its own thread into the state and destroys
 * the state while that thread is running.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/application.hpp"
#include "transcribe/dictation_error.hpp"
#include "transcribe/dictation_state.hpp"
#include "transcribe/events.hpp"

namespace velmoran::transcribe {
namespace {

TEST(DictationEvents, ReachTheApplicationWithSnakeCaseKeysInOrder) {
  host::Application app;
  std::vector<std::pair<std::string, std::string>> seen;
  app.set_event_sink(
      [&](const std::string& event, const nlohmann::json& payload) { seen.emplace_back(event, payload.dump()); });
  ApplicationEventSink sink(app);
  ASSERT_TRUE(sink.status({true, false}));
  ASSERT_TRUE(sink.update({"Hallo Welt.", "Wie geht"}));
  ASSERT_TRUE(sink.error({"Fehler beim Erstellen des Audio-Streams: Kein Eingabegerät gefunden"}));

  // Comparing the whole list checks names, payloads and sending order at once. nlohmann::json
  // sorts keys by name, which here gives the same order as the ordered_json output below.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"dictation-status", R"({"is_speaking":true,"is_transcribing":false})"},
      {"transcription-update", R"({"confirmed":"Hallo Welt.","pending":"Wie geht"})"},
      {"transcription-error", R"({"message":"Fehler beim Erstellen des Audio-Streams: Kein Eingabegerät gefunden"})"},
  };
  EXPECT_EQ(seen, expected);

  // The stop reply is written by the command layer, which keeps member order.
  EXPECT_EQ(nlohmann::ordered_json(TranscriptionUpdate{"a", "b"}).dump(), R"({"confirmed":"a","pending":"b"})");
  EXPECT_EQ(nlohmann::ordered_json(DictationStatus{false, true}).dump(),
            R"({"is_speaking":false,"is_transcribing":true})");
}

TEST(DictationErrors, DisplayTexts) {
  struct Case {
    DictationError error;
    const char* text;
  };
  const Case cases[] = {
      {DictationError::no_input_device(), "Kein Eingabegerät gefunden"},
      {DictationError::audio_config("x"), "Fehler beim Abrufen der Audio-Konfiguration: x"},
      {DictationError::stream_build("x"), "Fehler beim Erstellen des Audio-Streams: x"},
      {DictationError::unsupported_sample_format(), "Nicht unterstütztes Sample-Format"},
      {DictationError::model_load("x"), "Fehler beim Laden des Whisper-Modells: x"},
      {DictationError::resampling("x"), "Fehler beim Resampling: x"},
  };
  // The detail "x" must appear after the fixed prefix; the two errors created without a detail
  // show their plain text.
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(DictationState, StartsIdleAndStopsARunningThreadWhenDestroyed) {
  // Held by pointer so that reset() can run the destructor in the middle of the test, with checks
  // after it.
  auto state = std::make_unique<DictationState>();
  EXPECT_FALSE(state->is_running->load());
  EXPECT_TRUE(state->transcript->text.empty());
  EXPECT_FALSE(state->thread_handle);

  // A dictation still running at shutdown: the state asks it to stop and waits,
  // so the thread never outlives it.
  auto running = state->is_running;
  // The flag and the transcript are shared with the thread and read again after the state is gone,
  // so these copies keep both alive.
  auto transcript = state->transcript;
  running->store(true);
  // The loop ends only when the flag is cleared, and the text is written after that.
  state->thread_handle.emplace([running, transcript] {
    while (running->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(transcript->mu);
    transcript->text = "zu Ende";
  });
  state.reset();
  EXPECT_FALSE(running->load());
  // "zu Ende" can be relied on here only if the destructor waited for the thread. That wait also
  // makes reading without the lock sound.
  EXPECT_EQ(transcript->text, "zu Ende");
}

}  // namespace
}  // namespace velmoran::transcribe
