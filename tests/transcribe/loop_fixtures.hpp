/*
 * Gives a dictation run scripted ends that the test can watch and steer. Rig builds a LoopDevices
 * whose sink, clock, audio host and model it shares with the test, so faults and answers can be
 * set beforehand and results read afterwards. Events cross from the loop's thread under a mutex,
 * but the recogniser script has no lock: fill it before the loop starts and read it once the
 * loop's thread is joined.
 */
#pragma once
// Fixtures of the dictation loop: an event recorder, a scripted speech model and
// a dictation run on its own thread with a WAV file as its microphone.

#include <condition_variable>
#include <functional>
#include <thread>

#include "transcribe/dictation/loop.hpp"
#include "transcribe/dictation/session.hpp"
#include "transcribe/fixtures.hpp"
#include "transcribe/transcription/whisper_model.hpp"

namespace velmoran::transcribe::test {

struct RecordedEvent {
  std::string event;
  nlohmann::json payload;
};

// Records events; waits for them without sleeping.
class RecordingSink final : public EventSink {
 public:
  // The name arrives as a view, so it is copied into a string that outlives the call.
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(event), payload});
    cv_.notify_all();
    return {};
  }
  // Returns a copy taken under the lock, so a test can index it while the loop goes on appending.
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // The predicate sees the whole history, so an event emitted before the call counts too. It runs
  // with mu_ held and must not call events() or another wait, which would lock the same mutex
  // again. Returns false on timeout.
  bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                std::chrono::seconds timeout = std::chrono::seconds(120)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return done(events_); });
  }
  bool wait_count(std::size_t n) {
    return wait_for([n](const auto& e) { return e.size() >= n; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
};

inline RecordedEvent status(bool speaking, bool transcribing) {
  return {"dictation-status", {{"is_speaking", speaking}, {"is_transcribing", transcribing}}};
}
inline RecordedEvent update(std::string confirmed, std::string pending) {
  return {"transcription-update", {{"confirmed", confirmed}, {"pending", pending}}};
}
// Lives in the namespace of RecordedEvent so that comparing two vectors of events finds it.
inline bool operator==(const RecordedEvent& a, const RecordedEvent& b) {
  return a.event == b.event && a.payload == b.payload;
}
// GoogleTest finds this by argument lookup and prints readable JSON when a comparison fails.
inline void PrintTo(const RecordedEvent& e, std::ostream* os) { *os << e.event << " " << e.payload.dump(); }

// A model whose states answer from one shared script.
class ScriptedModel final : public transcription::SpeechModel {
 public:
  // Answers are used up in call order across the whole run: a second state goes on where the first
  // one left off.
  std::shared_ptr<ScriptedState> script = std::make_shared<ScriptedState>();
  std::expected<std::unique_ptr<transcription::DecodingState>, DictationError> create_state() override {
    return std::make_unique<Forward>(script);
  }

 private:
  // The caller owns its state through a unique_ptr, so it gets this thin wrapper. Destroying it
  // drops one reference, and the recorded requests stay readable.
  struct Forward final : transcription::DecodingState {
    explicit Forward(std::shared_ptr<ScriptedState> s) : s(std::move(s)) {}
    std::expected<std::vector<transcription::RecognizedSegment>, std::string> recognize(
        std::span<const float> samples, const transcription::DecodeRequest& request) override {
      return s->recognize(samples, request);
    }
    std::shared_ptr<ScriptedState> s;
  };
};

// What a dictation under test talks to: the recorder, a WAV host, the test's clock.
struct Rig {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<WavInputHost> host;
  std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();

  explicit Rig(WavData wav) : host(std::make_shared<WavInputHost>(std::move(wav))) {}

  // `real_model`: whisper.cpp with the file of the configuration, on one thread.
  dictation::LoopDevices devices(bool real_model = false) const {
    dictation::LoopDevices d;
    d.events = sink;
    auto h = host;
    // The loop may destroy its audio host while the test still waits on the WAV host, hence a
    // wrapper around a shared pointer.
    d.make_audio = [h]() -> std::unique_ptr<audio::AudioHost> { return std::make_unique<Borrowed>(h); };
    d.clock = clock;
    d.tick = std::chrono::milliseconds(5);
    if (real_model) {
      d.load_model = [](const transcription::TranscriptionConfig& config) {
        auto t = transcription::create_whisper_context(config);
        // Only a loaded model has a configuration to change; an error passes through as it is.
        if (t) t->config.n_threads = kRecognizerThreads;
        return t;
      };
    } else {
      auto m = model;
      d.load_model = [m](const transcription::TranscriptionConfig& config) {
        return std::expected<transcription::Transcriber, DictationError>(transcription::Transcriber{config, m});
      };
    }
    return d;
  }

 private:
  struct Borrowed final : audio::AudioHost {
    explicit Borrowed(std::shared_ptr<WavInputHost> h) : h(std::move(h)) {}
    std::unique_ptr<audio::InputDevice> default_input_device() override { return h->default_input_device(); }
    std::shared_ptr<WavInputHost> h;
  };
};

// The null input of sox has no end, so the trim keeps its first second: 16,000 mono frames.
inline WavData silence_wav(const TempDir& dir) {
  return read_wav(synth_wav(dir, "silence", "-r 16000 -c 1 -e signed-integer -b 16", "trim 0 1"));
}

}  // namespace velmoran::transcribe::test
