/*
 * Tests turning a performance, a list of changes at sample positions, into text and back, checking
 * it for faults, and playing it as samples and as timed speaker calls. Small builders make the
 * input: runs of tones, single changes, and one performance mixing many kinds of change. The text
 * tests encode it, damage the bytes underneath, and compare the exact error messages. The playback
 * tests pair the changes with a parallel list of run pointers, null where a change brings no run.
 * They compare the result with samples rendered straight from the runs, or with times worked out
 * by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/performance.h"
#include "sound/midi.h"

namespace pelnoro {
namespace {

using sound::SoundTimeline;
using sound::SpeakerCallKind;

// Run lengths are in milliseconds and change positions in samples, so this factor joins the two:
// 10 ms is 480 samples.
constexpr std::uint64_t kMs = 48;  // samples

// A run of tones of the given timer periods, each length_ms long.
SoundTimeline tones(std::vector<std::uint32_t> periods, std::uint64_t length_ms) {
  // Needs at least one period, since periods.back() is read after the loop. Each period must be 19
  // or more: 1193182 / 18 is 66287, which no longer fits the 16-bit frequency.
  SoundTimeline t;
  std::uint64_t at = 0;
  for (const std::uint32_t period : periods) {
    t.calls.push_back({at, {SpeakerCallKind::tone, static_cast<std::uint16_t>(1193182 / period)}});
    // The last field is the size before the push, so the tones are numbered 0, 1, 2 in order.
    t.changes.push_back({at, {true, true, period, static_cast<std::uint32_t>(t.changes.size())}});
    at += length_ms;
  }
  // The closing off call falls exactly on end_ms, so the last tone gets its full length too.
  t.calls.push_back({at, {SpeakerCallKind::off, 0}});
  t.changes.push_back({at, {true, false, periods.back(), 0}});
  t.end_ms = at;
  return t;
}

// For changes that start or replace a run. Leaving from_tone empty is distinct from asking for
// tone 0, and both forms are used below.
PerformanceChange run_change(std::uint64_t at, ChangeKind kind, PerformanceTexts texts,
                             std::optional<std::uint32_t> from_tone = std::nullopt, bool loop = false) {
  PerformanceChange c;
  c.at_sample = at;
  c.kind = kind;
  c.texts = std::move(texts);
  c.from_tone = from_tone;
  c.loop = loop;
  return c;
}

// For changes that act on what is already playing; texts and from_tone keep their defaults.
PerformanceChange plain_change(std::uint64_t at, ChangeKind kind, bool loop = false) {
  PerformanceChange c;
  c.at_sample = at;
  c.kind = kind;
  c.loop = loop;
  return c;
}

// The two sets differ only in their second text, -1.1 against -1.2, so a mix-up between them shows
// there alone.
const PerformanceTexts kExample = {"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"};
const PerformanceTexts kOther = {"1", "-1.2", "1", "1", "1", "6", "100", "9.42477", "0"};

// Gives 13 changes, a number the expected error messages below rely on. Two of them share sample
// 1000, which is valid: positions may repeat but not go back.
Performance every_kind() {
  Performance p;
  PerformanceTexts odd = kOther;
  odd[4] = "1,5 ünd ∞";  // not a number: kept byte for byte
  p.changes = {run_change(0, ChangeKind::resume, kExample, 5),
               run_change(1000, ChangeKind::edit, kOther, 3),
               run_change(1000, ChangeKind::follow, odd, 0),
               plain_change(5000, ChangeKind::loop, true),
               run_change(7000, ChangeKind::random, kExample, std::nullopt, true),
               run_change(9000, ChangeKind::mutate, kOther, 7, true),
               plain_change(9500, ChangeKind::brk),
               plain_change(12000, ChangeKind::stop),
               run_change(20000, ChangeKind::undo, kExample),
               run_change(20128, ChangeKind::redo, kOther),
               run_change(30000, ChangeKind::gallery, kExample),
               run_change(40000, ChangeKind::play, kOther, 2, false)};
  // The speaker change is not yet in the list, so back() is the play change at 40000 and that one
  // gets the small voice.
  p.changes.back().voice = sound::SpeakerVoice::small;
  p.changes.front().skip_samples = 77;  // what played as the recording began
  PerformanceChange speaker = run_change(41000, ChangeKind::speaker, kOther, 1);
  p.changes.push_back(speaker);
  p.end_samples = 50000;
  return p;
}

// The bytes of a performance's text and back, to damage them.
std::string bytes_of(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    bits = bits << 6 | static_cast<std::uint32_t>(digits.find(c));
    // Only the low count bits of the accumulator are still pending; older ones above them are
    // masked off here and finally shifted out.
    if ((count += 6) >= 8) bytes += static_cast<char>((bits >> (count -= 8)) & 0xFF);
  }
  return bytes;
}
// The inverse of bytes_of, without padding characters. The byte 0x01 gives "AQ": its top six bits
// are 0, and its last two, 01, are filled up with zeros to 16.
std::string text_of(const std::string& bytes) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : bytes) {
    bits = bits << 8 | static_cast<std::uint8_t>(c);
    for (count += 8; count >= 6;) text += digits[(bits >> (count -= 6)) & 0x3F];
  }
  if (count > 0) text += digits[(bits << (6 - count)) & 0x3F];
  return text;
}

// The fixture is checked for faults first, so that a failed round trip points at the encoding and
// not at a bad performance.
TEST(Performance, ItsTextGivesItBackChangeForChange) {
  const Performance p = every_kind();
  ASSERT_EQ(performance_fault(p), "");
  const std::string text = encode_performance(p);
  const DecodedPerformance back = decode_performance(text);
  ASSERT_TRUE(back.performance.has_value()) << back.error;
  EXPECT_EQ(*back.performance, p);
  EXPECT_EQ(decode_performance(encode_performance(Performance{})).performance, Performance{});
}

TEST(Performance, OneHundredRandomChangesInFiveMinutesFitAShortLink) {
  Performance p;
  // The changes are three seconds apart, the last at 297 s, inside the 300 s end. The eighth text
  // runs through 10.37 to 18.37 and the ninth alternates between 0 and 1, so neighbouring changes
  // never have equal texts.
  for (int k = 0; k < 100; ++k) {
    p.changes.push_back(run_change(static_cast<std::uint64_t>(k) * 3 * kPerformanceRateHz,
                                   ChangeKind::random,
                                   {"-1.234", "1.987", "-0.125", "-9.87", "5.55", "-0.01", "287",
                                    std::to_string(10 + k % 9) + ".37", std::to_string(k % 2)},
                                   k, true));
  }
  p.end_samples = 5 * 60 * kPerformanceRateHz;
  EXPECT_LE(encode_performance(p).size() + 6, 8000u);
}

TEST(Performance, ADamagedTextSaysWhatIsWrong) {
  const std::string good = encode_performance(every_kind());
  // Damage is done on the bytes and packed again with text_of, so the text keeps a valid alphabet
  // and the error comes from the content.
  std::string bytes = bytes_of(good);
  std::string more = bytes;
  more[1] = static_cast<char>(more[1] + 1);  // the count, one byte here
  std::string fewer = bytes;
  fewer[1] = static_cast<char>(fewer[1] - 1);
  std::string version = bytes;
  version[0] = 7;
  std::string kind = bytes;
  // The length 50000 needs three bytes at seven bits each, which puts the first kind at index 5.
  // 0x1F is the 31 in the expected message.
  kind[5] = 0x1F;  // the first change's kind: after version, count, three bytes of length
  struct Case {
    std::string text;
    std::string error;
  };
  // Changes and characters are counted from 1 in the messages: replacing index 5 is reported as
  // character 6. The raw strings carry an explicit length because they can hold zero bytes. In the
  // unending length, ten bytes with the top bit set announce 70 bits before the last one.
  const std::vector<Case> cases = {
      {good.substr(0, good.size() - 9), "it is cut short (change 13)"},
      {text_of(kind), "it has a bad number: a change of kind 31, which is none (change 1)"},
      {text_of(more), "it has a wrong count: 14 changes are announced, 13 follow"},
      {text_of(fewer), "it has a wrong count: more than the 12 changes announced follow"},
      {good.substr(0, 5) + "!" + good.substr(6), "it has foreign bytes: character 6 is not one of a performance's"},
      {text_of(version), "it is of version 7, which this page does not know (it reads version 1)"},
      {text_of(bytes + "x"), "it has foreign bytes after its end"},
      {"", "it is empty"},
      {text_of(std::string("\x01\x01\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 13)),
       "it has a bad number: a length in samples that does not end"},
      {text_of(std::string("\x01\x01\x10\x00\x11\xFF", 6)),
       "it has a bad number: a change's sample 17, at most 16 (change 1)"},
  };
  for (const Case& c : cases) {
    const DecodedPerformance d = decode_performance(c.text);
    EXPECT_FALSE(d.performance.has_value()) << c.text;
    EXPECT_EQ(d.error, c.error) << c.text;
  }
}

TEST(Performance, FaultsOfOrderLimitsAndTones) {
  Performance p = every_kind();
  // The order becomes 0, 1000, 1000, 7000, 5000, so the fifth change is the first to go back.
  std::swap(p.changes[3], p.changes[4]);
  EXPECT_EQ(performance_fault(p), "its changes are out of order (change 5)");
  p = every_kind();
  // The play change sits exactly at 40000 and passes; the speaker change at 41000 is the one
  // reported. A change may therefore fall on the end itself.
  p.end_samples = 40000;
  EXPECT_EQ(performance_fault(p), "a change comes after its end (change 13)");
  p.end_samples = kMaxPerformanceSamples + 1;
  // With the changes gone, the excess length is the one fault left to report.
  p.changes.clear();
  EXPECT_EQ(performance_fault(p), "it is longer than 30 minutes");
  p.end_samples = 0;
  // All of them sit at sample 0 with the end at 0, which is in order and within the end, so only
  // their number is at fault.
  p.changes.assign(kMaxPerformanceChanges + 1, plain_change(0, ChangeKind::loop));
  EXPECT_EQ(performance_fault(p), "it has 10001 changes, more than 10000");
  // The count is stored low seven bits first: 0x91 gives 17, 0x4e gives 78 * 128 = 9984, together
  // 10001.
  EXPECT_EQ(decode_performance(text_of(std::string("\x01\x91\x4e\x00\xff", 5))).error,
            "it has a bad number: a count of changes 10001, at most 10000");

  p = every_kind();
  p.changes[4].skip_samples = 5;
  EXPECT_EQ(performance_fault(p), "it has a bad number: a skip of 5 samples on a change that is not its first (change 5)");

  const SoundTimeline three = tones({2000, 3000, 4000}, 10);  // 30 ms
  Performance q;
  // The run has tones 0 to 2, so 2 is the last valid start and 3 is one too many.
  q.changes = {run_change(0, ChangeKind::play, kExample, 2), run_change(9, ChangeKind::edit, kOther, 3)};
  q.end_samples = 100;
  const std::vector<const SoundTimeline*> runs = {&three, &three};
  EXPECT_EQ(tone_fault(q, runs), "it has a bad number: tone 3, which its run does not have (change 2)");
  q.changes.pop_back();
  // Tone 2 starts at 20 ms of 30, leaving 10 ms or 480 samples to skip. One more is the 481 in the
  // message below.
  q.changes[0].skip_samples = 10 * kMs;  // to its end: allowed
  // The runs must match the changes one to one, so the list is cut to one entry after the
  // pop_back.
  EXPECT_EQ(tone_fault(q, std::span(runs).first(1)), "");
  q.changes[0].skip_samples = 10 * kMs + 1;
  EXPECT_EQ(tone_fault(q, std::span(runs).first(1)),
            "it has a bad number: a skip of 481 samples, past its run's end (change 1)");
}

// The samples of run from sample first on, as many as count, its passes
// repeated while loop.
std::vector<float> samples_of(const SoundTimeline& run, std::uint64_t first_ms, std::size_t count,
                              bool loop, sound::SpeakerVoice voice = sound::SpeakerVoice::ideal) {
  std::vector<float> out(count, 0.0f);
  // Held in an optional so that emplace can replace it with a fresh renderer for the next pass,
  // carrying no state over.
  std::optional<sound::TimelineRenderer> r(std::in_place, run, kPerformanceRateHz, voice);
  if (first_ms > 0) r->skip_to_ms(first_ms);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t got = r->render(std::span<float>(out).subspan(done));
    done += got;
    if (done < count && !loop) break;
    if (done < count) r.emplace(run, kPerformanceRateHz, voice);
  }
  return out;
}

// Renders in blocks until render returns 0. Only the first k samples of the reused chunk are
// valid, as the last block may be short.
std::vector<float> render_all(const Performance& p, const std::vector<const SoundTimeline*>& runs,
                              std::size_t block) {
  PerformanceRenderer renderer(p, runs);
  std::vector<float> out;
  std::vector<float> chunk(block);
  while (std::size_t k = renderer.render(chunk)) out.insert(out.end(), chunk.begin(), chunk.begin() + k);
  return out;
}

void expect_span(const std::vector<float>& all, std::size_t from, const std::vector<float>& part,
                 const char* what) {
  // The bounds are checked before indexing. A failed ASSERT leaves only this helper, so the
  // calling test goes on to its next span.
  ASSERT_LE(from + part.size(), all.size()) << what;
  for (std::size_t k = 0; k < part.size(); ++k) {
    // Compares floats exactly and stops at the first difference, which avoids thousands of
    // messages for one shifted span.
    ASSERT_EQ(all[from + k], part[k]) << what << ", sample " << from + k;
  }
}

TEST(Performance, RendersEachRunFromItsToneAtItsSampleWithLoopsAndSilence) {
  const SoundTimeline a = tones({1500, 2500, 1200, 3100}, 40);  // 160 ms
  const SoundTimeline b = tones({900, 1800, 2700}, 30);          // 90 ms
  Performance p;
  p.changes = {run_change(100, ChangeKind::play, kExample),                   // a from its start
               run_change(3001, ChangeKind::edit, kOther, 1),                 // b from tone 1 (30 ms)
               plain_change(3100, ChangeKind::loop, true),                    // b plays round
               plain_change(3001 + 60 * kMs + 2 * 90 * kMs + 10, ChangeKind::brk),  // the third pass is the last
               run_change(20000, ChangeKind::play, kExample, 2),              // a from tone 2
               plain_change(20000 + 5 * kMs, ChangeKind::stop),
               run_change(30000, ChangeKind::speaker, kOther)};
  p.changes.back().voice = sound::SpeakerVoice::small;
  p.end_samples = 40000;
  // One entry per change: the loop, break and stop changes have null, the others the run they
  // start.
  const std::vector<const SoundTimeline*> runs = {&a, &b, nullptr, nullptr, &a, nullptr, &b};
  ASSERT_EQ(tone_fault(p, runs), "");
  const std::vector<float> all = render_all(p, runs, 128);
  // The result must not depend on the block size, so changes falling inside a block have to take
  // effect at their exact sample.
  ASSERT_EQ(all, render_all(p, runs, 1000));
  ASSERT_EQ(all.size(), 40000u);

  expect_span(all, 0, std::vector<float>(100, 0.0f), "before the first run");
  expect_span(all, 100, samples_of(a, 0, 2901, false), "a from its start");
  // b from tone 1: 60 ms to its end, two whole passes, then the pass playing at the break.
  const std::size_t passes = 60 * kMs + 3 * 90 * kMs;
  expect_span(all, 3001, samples_of(b, 30, passes, true), "b, looped");
  expect_span(all, 3001 + passes, std::vector<float>(20000 - 3001 - passes, 0.0f), "after b's last pass");
  expect_span(all, 20000, samples_of(a, 80, 5 * kMs, false), "a from tone 2");
  expect_span(all, 20000 + 5 * kMs, std::vector<float>(30000 - 20000 - 5 * kMs, 0.0f), "stopped");
  // The run lasts 4320 samples, so the other 5680 of these 10000 are expected to be silence up to
  // the end.
  std::vector<float> small = samples_of(b, 0, 10000, false, sound::SpeakerVoice::small);
  expect_span(all, 30000, small, "b in the small voice");
  // Guards against a match of silence with silence, which the comparisons alone would accept.
  EXPECT_NE(all[3001 + 100], 0.0f);
}

TEST(Performance, ItsCallsAreThoseHeardOnItsOwnTime) {
  const SoundTimeline a = tones({1500, 2500}, 10);  // 20 ms
  Performance p;
  p.changes = {run_change(48 * 5, ChangeKind::play, kExample, 1, true),  // from tone 1 (10 ms)
               plain_change(48 * 32, ChangeKind::stop)};
  p.end_samples = 48 * 40;
  const std::vector<const SoundTimeline*> runs = {&a, nullptr};
  const std::vector<sound::TimedCall> calls = performance_calls(p, runs);
  std::vector<std::pair<std::uint64_t, std::uint16_t>> got;
  for (const sound::TimedCall& c : calls) got.emplace_back(c.time_ms, c.call.hz);
  const std::uint16_t t0 = a.calls[0].call.hz;
  const std::uint16_t t1 = a.calls[1].call.hz;
  // Tone 1 for its 10 ms; the pass ends at 15 ms and the next begins, tone 1
  // at 25; stopped at 32.
  const std::vector<std::pair<std::uint64_t, std::uint16_t>> want = {
      {5, t1}, {15, t0}, {25, t1}, {32, 0}};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(sound::midi_file(calls, "pelnoro").empty());

  // A change skipped past its run's end (a fault tone_fault reports), looping:
  // the renderer and the calls still agree, the run starting over at its sample.
  Performance past;
  past.changes = {run_change(48 * 3, ChangeKind::resume, kExample, 1, true)};
  // Tone 1 starts at 10 ms, and 50 ms more is far beyond the run's 20 ms.
  past.changes[0].skip_samples = 48 * 50;
  past.end_samples = 48 * 30;
  const std::vector<const SoundTimeline*> one = {&a};
  got.clear();
  for (const sound::TimedCall& c : performance_calls(past, one)) got.emplace_back(c.time_ms, c.call.hz);
  // No stop change is present here; the off at 30 comes from the end of the performance, cutting
  // the second pass after 7 ms.
  const std::vector<std::pair<std::uint64_t, std::uint16_t>> again = {{3, t0}, {13, t1}, {23, t0}, {30, 0}};
  EXPECT_EQ(got, again);
  const std::vector<float> samples = render_all(past, one, 100);
  expect_span(samples, 48 * 3, samples_of(a, 0, 48 * 27, true), "started over");
}

}  // namespace
}  // namespace pelnoro
