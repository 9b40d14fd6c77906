/*
 * Tests one transcription step from the inside out: transcribe_and_split cuts text and audio at a
 * mark, context_prompt picks the context for the recogniser, and transcribe_accumulated_audio
 * joins both with resampling. ScriptedState hands out queued answers and records the requests and
 * sample counts it receives. Confirmed text and pending audio are passed in by the caller and
 * updated by each successful step, so what one step leaves over feeds the next. Token end times
 * are in hundredths of a second.
 */
#include <numeric>

#include "transcribe/transcription/step.hpp"
#include "text/utf8.hpp"
#include "fixtures.hpp"

namespace velmoran::transcribe::transcription {
namespace {

using test::ScriptedState;
using test::tok;

// Samples numbered 0, 1, 2, ... so a tail shows where it was cut.
std::vector<float> numbered(std::size_t n) {
  std::vector<float> v(n);
  // Floats hold whole numbers exactly up to 2^24, far above the longest buffer here (400,000
  // samples), so a sample's value can be compared with its index.
  std::iota(v.begin(), v.end(), 0.0f);
  return v;
}

constexpr std::uint32_t kRate = 16000;
// The largest size_t cannot be a real position. Zero would not do as the marker, because it means
// that the whole audio is kept.
constexpr std::size_t kNoTail = static_cast<std::size_t>(-1);

TEST(Split, TextAndAudioAreCutAtTheLastMarkBeforeTheLastToken) {
  // The cut is the end time of the token holding the chosen mark. In the first case "." ends at
  // 110, which is 1.10 s, and 1.10 * 16000 = 17600. Clause marks count only when no sentence mark
  // is found: "Eins." at 40 gives 6400 although "zwei," ends later, while "Ruhe;" at 90 gives
  // 14400.
  struct Case {
    const char* name;
    std::vector<RecognizedSegment> segments;
    double seconds;
    std::string confirmed, pending;
    std::size_t tail_from;  // index of the first kept sample, kNoTail for no tail
  };
  // Without a usable mark the length decides: at 19.9 s the text stays pending with all its audio,
  // whereas from 20 s the text is confirmed and the audio dropped, even if nothing was recognised.
  // This keeps the pending audio from growing without end. Bytes of a split character have to be
  // joined across tokens before decoding, or each half would become U+FFFD.
  const Case cases[] = {
      {"sentence mark",
       {{tok(" Hallo", 50), tok(" Welt", 100), tok(".", 110), tok(" Wie", 150), tok(" geht", 200)}},
       3.0,
       "Hallo Welt.",
       "Wie geht",
       17600},
      {"a mark only in the last token does not split",
       {{tok(" Hallo", 50), tok(" Welt.", 100)}},
       3.0,
       "",
       "Hallo Welt.",
       0},
      {"a clause mark after the sentence mark does not win",
       {{tok(" Eins.", 40), tok(" zwei,", 80), tok(" drei", 120)}},
       2.0,
       "Eins.",
       "zwei, drei",
       6400},
      {"clause mark when there is no sentence mark",
       {{tok(" Erstens:", 60), tok(" Ruhe;", 90), tok(" dann", 130)}},
       2.0,
       "Erstens: Ruhe;",
       "dann",
       14400},
      {"marks across segments",
       {{tok(" Ja", 30), tok("!", 40)}, {tok(" Nein", 80), tok("?", 90), tok(" Gut", 120)}},
       2.0,
       "Ja! Nein?",
       "Gut",
       14400},
      {"25 s without a mark: everything confirmed",
       {{tok(" und", 100), tok(" dann", 2000), tok(" weiter", 2400)}},
       25.0,
       "und dann weiter",
       "",
       kNoTail},
      {"19.9 s without a mark stays pending", {{tok(" und", 100), tok(" dann", 1900)}}, 19.9, "", "und dann", 0},
      {"special tokens only, below 20 s", {{tok("[_BEG_]"), tok("<|endoftext|>"), tok("  ")}}, 10.0, "", "", 0},
      {"special tokens only, 20 s", {{tok("[_BEG_]"), tok(" [_TT_50]"), tok("<|de|>")}}, 20.0, "", "", kNoTail},
      {"no segment, below 20 s", {}, 10.0, "", "", 0},
      {"no segment, 20 s or more: the audio is dropped", {}, 25.0, "", "", kNoTail},
      {"special tokens never reach the text",
       {{tok("[_BEG_]"), tok(" Gut", 50), tok("."), tok(" <|endoftext|>"), tok(" So", 90)}},
       2.0,
       "Gut.",
       "So",
       0},
      {"a token without text is skipped",
       {{tok(" Gut", 50), RecognizedToken{std::nullopt, 0, 60}, tok(".", 70), tok(" So", 90)}},
       2.0,
       "Gut.",
       "So",
       11200},
      {"a split character joins across tokens",
       {{tok(" M", 20), tok("\xC3", 25), tok("\xBC", 30), tok("ller", 40)}},
       2.0,
       "",
       "Müller",
       0},
      {"a split character before the mark",
       {{tok(" Frau", 20), tok(" M\xC3", 30),
         tok("\xBC"
             "ller",
             40),
         tok(".", 45), tok(" Gr\xC3\xBC\xC3", 60), tok("\x9F", 70)}},
       2.0,
       "Frau Müller.",
       "Grüß",
       7200},
      {"invalid bytes become U+FFFD", {{tok(" A\xFF", 20), tok(" B", 30)}}, 1.0, "", "A\xEF\xBF\xBD B", 0},
      {"a negative end time keeps all audio", {{tok(" Ja.", -5), tok(" So", 30)}}, 1.0, "Ja.", "So", 0},
      {"an end time past the audio keeps none", {{tok(" Ja.", 900), tok(" So", 1000)}}, 1.0, "Ja.", "So", kNoTail},
      {"an absurd end time keeps none", {{tok(" Ja.", INT64_MAX), tok(" So", 1000)}}, 1.0, "Ja.", "So", kNoTail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedState state;
    state.answers.push_back(c.segments);
    const auto audio = numbered(static_cast<std::size_t>(c.seconds * kRate));
    // The first buffer goes to the recogniser and the second is the one that gets cut. Both are
    // the same here because the device rate is already 16 kHz.
    auto result = transcribe_and_split(state, audio, audio, kRate, TranscriptionConfig{}, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->confirmed_part, c.confirmed);
    EXPECT_EQ(result->pending, c.pending);
    if (c.tail_from == kNoTail) {
      EXPECT_TRUE(result->tail_audio.empty());
    } else {
      // The size shows that nothing is missing at the end, and the first sample shows where the
      // tail begins. Asserting the size also stops the test before front() could touch an empty
      // tail.
      ASSERT_EQ(result->tail_audio.size(), audio.size() - c.tail_from);
      EXPECT_EQ(result->tail_audio.front(), static_cast<float>(c.tail_from));
    }
  }
}

TEST(Split, TheCutUsesTheDeviceRate) {
  ScriptedState state;
  // The mark ends at 1.25 s, which is sample 60000 at 48 kHz but would be 20000 at 16 kHz, so
  // mixing up the rates shows at once.
  state.answers.push_back(std::vector<RecognizedSegment>{{tok(" Gut.", 125), tok(" Und", 150)}});
  const auto device = numbered(48000 * 2);
  // Zeros here and numbered samples in the device buffer make it visible which of the two the tail
  // was taken from.
  const auto at16k = std::vector<float>(16000 * 2, 0.0f);
  auto result = transcribe_and_split(state, at16k, device, 48000, TranscriptionConfig{}, std::nullopt);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->tail_audio.size(), device.size() - 60000);  // 1.25 s at 48 kHz
  EXPECT_EQ(result->tail_audio.front(), 60000.0f);
  EXPECT_EQ(state.sample_counts.at(0), at16k.size()) << "the recogniser gets the 16 kHz audio";
}

TEST(Split, TheRequestCarriesTheDecodingSettings) {
  ScriptedState state;
  // An empty answer is enough, since this test looks only at the request that was sent.
  state.answers.push_back(std::vector<RecognizedSegment>{});
  const auto audio = numbered(1600);
  TranscriptionConfig config;
  ASSERT_TRUE(transcribe_and_split(state, audio, audio, kRate, config, std::string("Vorher.")));
  const auto& r = state.requests.at(0);
  EXPECT_EQ(r.language, "de");
  EXPECT_EQ(r.n_threads, 8);
  EXPECT_EQ(r.beam_size, 5);
  EXPECT_EQ(r.patience, 1.0f);
  EXPECT_EQ(r.initial_prompt, "Vorher.");
}

TEST(Prompt, IsTheLast200ScalarsOfTheConfirmedText) {
  // Empty text gives no prompt at all, not an empty one; the first step of a dictation relies on
  // this below.
  EXPECT_EQ(context_prompt(""), std::nullopt);
  EXPECT_EQ(context_prompt("Kurz und gut."), "Kurz und gut.");

  // 250 scalars, many of them two-byte umlauts, so bytes and scalars differ.
  std::string text;
  // Five of the eight pieces take two bytes, so the 250 scalars fill 407 bytes, and counting bytes
  // instead of scalars would give a different cut.
  const std::string pieces[] = {"ä", "ö", "ü", "ß", "a", "Ä", " ", "."};
  for (int i = 0; i < 250; ++i) text += pieces[i % 8];
  ASSERT_EQ(text::scalar_count(text), 250u);
  auto prompt = context_prompt(text);
  ASSERT_TRUE(prompt);
  // The first 50 scalars are dropped. As 50 % 8 is 2, the prompt has to begin exactly at a
  // two-byte "ü", right after a two-byte "ö".
  EXPECT_EQ(text::scalar_count(*prompt), 200u);
  EXPECT_TRUE(text.ends_with(*prompt));
  EXPECT_EQ(text::repair(*prompt), *prompt) << "never cut inside a character";
}

TEST(Step, ChainsConfirmedTextPendingAudioAndThePrompt) {
  ScriptedState state;
  Transcriber transcriber{TranscriptionConfig{}, nullptr};
  std::vector<float> pending_audio;
  std::string confirmed;
  const std::uint32_t rate = 48000;

  // "Welt." ends at 80, so the cut lies at 0.8 * 48000 = 38400 and 57600 of the 96000 samples stay
  // pending.
  state.answers.push_back(std::vector<RecognizedSegment>{{tok(" Hallo", 40), tok(" Welt.", 80), tok(" Wie", 120)}});
  auto first = transcribe_accumulated_audio(state, numbered(rate * 2), pending_audio, confirmed, rate, transcriber);
  ASSERT_TRUE(first);
  EXPECT_EQ(confirmed, "Hallo Welt.");
  EXPECT_EQ(first->pending, "Wie");
  EXPECT_EQ(pending_audio, first->tail_audio);
  EXPECT_EQ(pending_audio.size(), rate * 2 - 38400u);  // cut at 0.8 s
  // No text was confirmed before this step, so the request has no prompt, although the step itself
  // then confirms some.
  EXPECT_EQ(state.requests.at(0).initial_prompt, std::nullopt);
  // 96000 samples at 48 kHz become about 32000 at 16 kHz. The tolerance leaves room for the few
  // samples the resampler holds back at the end.
  EXPECT_NEAR(static_cast<double>(state.sample_counts.at(0)), 32000.0, 40.0);

  // The words after the mark are heard again with the next utterance.
  state.answers.push_back(std::vector<RecognizedSegment>{{tok(" Wie", 40), tok(" geht's?", 90), tok(" Gut", 150)}});
  // Read before the call, because the step replaces pending_audio with the new tail.
  const std::size_t kept = pending_audio.size();
  auto second =
      transcribe_accumulated_audio(state, std::vector<float>(rate, 0.5f), pending_audio, confirmed, rate, transcriber);
  ASSERT_TRUE(second);
  // The recogniser hears the kept audio together with the new second: (57600 + 48000) / 3 = 35200
  // samples.
  EXPECT_NEAR(static_cast<double>(state.sample_counts.at(1)), (kept + rate) / 3.0, 40.0);
  EXPECT_EQ(state.requests.at(1).initial_prompt, "Hallo Welt.");
  // New text is appended with a single space, while the prompt checked above still holds the text
  // as it was before this step.
  EXPECT_EQ(confirmed, "Hallo Welt. Wie geht's?");
  EXPECT_EQ(second->pending, "Gut");

  // A step that confirms nothing leaves the text alone and keeps all audio.
  state.answers.push_back(std::vector<RecognizedSegment>{{tok(" Gut", 40), tok(" so", 90)}});
  const std::size_t before = pending_audio.size();
  // An empty new utterance is allowed; the step then works on the pending audio alone.
  auto third = transcribe_accumulated_audio(state, {}, pending_audio, confirmed, rate, transcriber);
  ASSERT_TRUE(third);
  EXPECT_EQ(confirmed, "Hallo Welt. Wie geht's?");
  EXPECT_EQ(third->pending, "Gut so");
  EXPECT_EQ(pending_audio.size(), before);
}

TEST(Step, FailuresReturnNothingAndKeepAllAudio) {
  test::LogRecorder logs;
  Transcriber transcriber{TranscriptionConfig{}, nullptr};
  std::vector<float> pending_audio(1000, 0.25f);
  std::string confirmed = "Schon da.";

  ScriptedState failing;
  failing.answers.push_back(std::unexpected(std::string("decoder exploded")));
  EXPECT_FALSE(transcribe_accumulated_audio(failing, std::vector<float>(500, 0.5f), pending_audio, confirmed, 16000,
                                            transcriber));
  // The 500 new samples were added to the 1000 pending ones and stay there after the failure, so
  // the next step can try them again.
  EXPECT_EQ(pending_audio.size(), 1500u);
  EXPECT_EQ(confirmed, "Schon da.");
  EXPECT_TRUE(logs.contains("[ERROR][velmoran_lib::transcribe::transcription] Transkriptionsfehler: decoder exploded"));

  ScriptedState unused;
  // A rate of 0 makes resampling fail before the recogniser is asked, hence no recorded request.
  // The new samples are kept here too: 1500 + 500 = 2000.
  EXPECT_FALSE(
      transcribe_accumulated_audio(unused, std::vector<float>(500, 0.5f), pending_audio, confirmed, 0, transcriber));
  EXPECT_EQ(pending_audio.size(), 2000u);
  EXPECT_TRUE(unused.requests.empty());
  EXPECT_TRUE(
      logs.contains("[ERROR][velmoran_lib::transcribe::transcription] Resampling-Fehler: Fehler beim Resampling: "));
}

// Dictated text may be confidential, so log lines may give its length but not its words. The test
// covers the three places where text passes through a step: the prompt, the newly confirmed part
// and the pending part.
TEST(Step, LogsLengthsButNeverDictatedText) {
  test::LogRecorder logs;
  ScriptedState state;
  Transcriber transcriber{TranscriptionConfig{}, nullptr};
  std::vector<float> pending_audio;
  std::string confirmed = "Patientin Erika Mustermann berichtet.";
  state.answers.push_back(
      std::vector<RecognizedSegment>{{tok(" Schlafstörungen", 40), tok(".", 50), tok(" Seit", 90)}});
  ASSERT_TRUE(transcribe_accumulated_audio(state, numbered(32000), pending_audio, confirmed, 16000, transcriber));

  const auto lines = logs.lines();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    // "Schlafst" stops just before the umlaut, so the search does not depend on how a log line
    // would encode it.
    for (const char* secret : {"Mustermann", "Schlafst", "Seit"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  EXPECT_TRUE(logs.contains("[DEBUG][velmoran_lib::transcribe::transcription] Verarbeite 2.0s akkumuliertes Audio..."));
  // The prompt is the previously confirmed sentence of 37 characters. The next length, 21, counts
  // the whole recognised text "Schlafstörungen. Seit", pending word included, with "ö" as one
  // character.
  EXPECT_TRUE(logs.contains("Verwende Kontext-Prompt: 37 Zeichen"));
  EXPECT_TRUE(logs.contains("Vollständiger Text: 21 Zeichen"));
  EXPECT_TRUE(logs.contains("Split-Punkt bei 0.50s gefunden, schneide Audio"));
  // The mark ends at 0.50 s, so 1.5 s of the 2.0 s remain.
  EXPECT_TRUE(logs.contains("Behalte 1.5s Audio für nächste Verarbeitung"));
}

}  // namespace
}  // namespace velmoran::transcribe::transcription
