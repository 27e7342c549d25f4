/*
 * Turns a performance, a list of changes each at an output sample, into compact URL-friendly text
 * and back, and plays it as samples or as a list of speaker calls. Decoding goes from characters
 * to bytes to changes, and ends with the same performance_fault rules that a caller can apply
 * before encoding. The caller then supplies one timeline pointer for each change, in the same
 * order, and tone_fault compares the changes with those timelines. PerformanceRenderer and
 * performance_calls use the pointers without testing them for null, so tone_fault belongs before
 * either. Both follow the same rules for starting, looping and stopping a run.
 */
#include "app/performance.h"

#include <algorithm>

namespace pelnoro {
namespace {

// A character's place is its six-bit value, for writing and reading alike. The last two are "-"
// and "_", which need no escaping in a URL.
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Nine groups of seven bits hold 63 bits, so a 64-bit number can need a tenth byte.
constexpr int kMaxNumberBytes = 10;
constexpr std::uint64_t kSamplesPerMs = kPerformanceRateHz / 1000;

// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC 0x02.
// Zero still takes one byte.
void put_number(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

bool packable(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return kPackedCharacters.find(c) != std::string_view::npos; });
}

// The number in front is twice the length, plus one if the characters are packed two to a byte.
// Three packable characters give 7 and then two bytes; Reader::text undoes this.
void put_text(std::string& out, std::string_view text) {
  const bool packed = packable(text);
  put_number(out, 2 * std::uint64_t{text.size()} + (packed ? 1 : 0));
  if (!packed) {
    out += text;
    return;
  }
  // A character's place in kPackedCharacters has to fit four bits. With an odd length the last low
  // half is filled with 0, which the reader leaves out because it knows the length.
  for (std::size_t k = 0; k < text.size(); k += 2) {
    const std::size_t high = kPackedCharacters.find(text[k]);
    const std::size_t low = k + 1 < text.size() ? kPackedCharacters.find(text[k + 1]) : 0;
    out += static_cast<char>(high << 4 | low);
  }
}

// Bits wait in a shift register until six are there; older ones run off its top after they have
// been used. The single byte 0x01 gives "AQ": six zero bits, then the last two bits, 01, moved up
// to 010000.
std::string base64url(std::string_view bytes) {
  std::string text;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : bytes) {
    bits = bits << 8 | static_cast<std::uint8_t>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      text += kBase64[(bits >> count) & 0x3F];
    }
  }
  // Two or four bits can be left over. They are filled with zeros on the right, and no padding
  // character is added.
  if (count > 0) text += kBase64[(bits << (6 - count)) & 0x3F];
  return text;
}

// Reads the bytes of a performance, keeping the first fault it meets.
class Reader {
 public:
  // Keeps a view, so the bytes must outlive the reader.
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  bool at_end() const { return at_ == bytes_.size(); }
  std::size_t left() const { return bytes_.size() - at_; }

  void fail(std::string message) {
    // A message must not be empty, as an empty error_ is what failed() takes for success.
    if (error_.empty()) error_ = std::move(message);
  }
  void cut_short() { fail("it is cut short" + where()); }

  // After a fault this gives 0 without moving on, so a caller can read several fields and test
  // failed() once. As 0 has no continuation bit, it also ends a number being read.
  std::uint8_t byte() {
    if (failed()) return 0;
    if (at_end()) {
      cut_short();
      return 0;
    }
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  // Gives 0 at the end as well, so a caller that must tell the two apart asks at_end() first.
  std::uint8_t peek() const { return at_end() ? 0 : static_cast<std::uint8_t>(bytes_[at_]); }

  // Reads what put_number writes. A value above most is still returned after the fault is
  // recorded, so a caller must test failed() before relying on it as a size or an index.
  std::uint64_t number(std::string_view what, std::uint64_t most) {
    std::uint64_t value = 0;
    for (int k = 0; k < kMaxNumberBytes && !failed(); ++k) {
      const std::uint8_t b = byte();
      // The tenth byte is shifted by 63, so just its lowest bit fits; a larger value would
      // overflow or announce an eleventh byte.
      if (k == kMaxNumberBytes - 1 && b > 1) break;  // past 64 bits
      value |= std::uint64_t{b & 0x7Fu} << (7 * k);
      if ((b & 0x80) == 0) {
        if (value > most) {
          fail("it has a bad number: " + std::string(what) + " " + std::to_string(value) +
               ", at most " + std::to_string(most) + where());
        }
        return value;
      }
    }
    // Also reached when an earlier fault kept the loop from running; fail() then keeps the earlier
    // message.
    fail("it has a bad number: " + std::string(what) + " that does not end" + where());
    return 0;
  }

  std::string text() {
    // The odd limit lets a text of the greatest length come in either form. Code 7 means three
    // packed characters in two bytes.
    const std::uint64_t code = number("a text's length", 2 * kMaxPerformanceTextBytes + 1);
    const std::size_t length = static_cast<std::size_t>(code / 2);
    const bool packed = code % 2 == 1;
    const std::size_t size = packed ? (length + 1) / 2 : length;
    if (failed()) return "";
    // Tested before the bytes are taken, since substr would quietly give fewer and the loop below
    // would index past them.
    if (size > left()) {
      cut_short();
      return "";
    }
    const std::string_view raw = bytes_.substr(at_, size);
    at_ += size;
    if (!packed) return std::string(raw);
    std::string text;
    for (std::size_t k = 0; k < length; ++k) {
      const auto b = static_cast<std::uint8_t>(raw[k / 2]);
      text += kPackedCharacters[k % 2 == 0 ? b >> 4 : b & 0xF];
    }
    return text;
  }

  void set_change(std::size_t k) { change_ = k; }

 private:
  std::string where() const {
    return change_ == 0 ? "" : " (change " + std::to_string(change_) + ")";
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  std::size_t change_ = 0;  // 1 + the change being read, 0 before the first
  std::string error_;
};

// Counts the tone calls alone, from 0, so other calls in the timeline do not shift the number.
// Gives nothing if the run has too few tones.
std::optional<std::uint64_t> tone_start_ms(const sound::SoundTimeline& run, std::uint32_t tone) {
  std::uint32_t k = 0;
  for (const sound::TimedCall& c : run.calls) {
    if (c.call.kind != sound::SpeakerCallKind::tone) continue;
    if (k++ == tone) return c.time_ms;
  }
  return std::nullopt;
}

// Where a run change starts its run: the first sample, as the renderer
// skips to it.
std::uint64_t start_sample(const PerformanceChange& change, const sound::SoundTimeline& run) {
  // The tone's start is held to the run's length but the skip is added afterwards, so the result
  // can lie past the end; tone_fault tests for that. A tone the run lacks counts as 0 ms.
  const std::uint64_t length = run.end_ms * kSamplesPerMs;
  const std::uint64_t ms = change.from_tone ? tone_start_ms(run, *change.from_tone).value_or(0) : 0;
  return std::min(ms * kSamplesPerMs, length) + change.skip_samples;
}

}  // namespace

// Gives an empty string if the performance keeps the rules, otherwise the first break found.
// Changes are numbered from 1 in messages. Two changes may share a sample, and then apply in list
// order.
std::string performance_fault(const Performance& p) {
  if (p.changes.size() > kMaxPerformanceChanges) {
    return "it has " + std::to_string(p.changes.size()) + " changes, more than " +
           std::to_string(kMaxPerformanceChanges);
  }
  if (p.end_samples > kMaxPerformanceSamples) return "it is longer than 30 minutes";
  std::uint64_t at = 0;
  for (std::size_t k = 0; k < p.changes.size(); ++k) {
    const PerformanceChange& c = p.changes[k];
    const std::string which = " (change " + std::to_string(k + 1) + ")";
    if (static_cast<std::uint8_t>(c.kind) >= kChangeKinds) return "it has an unknown change" + which;
    if (c.at_sample < at) return "its changes are out of order" + which;
    if (c.at_sample > p.end_samples) return "a change comes after its end" + which;
    for (const std::string& t : c.texts) {
      if (t.size() > kMaxPerformanceTextBytes) return "a text is too long" + which;
    }
    // Only what played as the recording began starts past a tone's first
    // sample: a skip elsewhere would be rendered for nothing.
    if (k > 0 && c.skip_samples > 0) {
      return "it has a bad number: a skip of " + std::to_string(c.skip_samples) +
             " samples on a change that is not its first" + which;
    }
    at = c.at_sample;
  }
  return "";
}

// Writes the version, the count of changes, the length, the changes and an end mark. Samples are
// stored as distances from the change before, so they must be in order: a step back would wrap to
// a huge number.
std::string encode_performance(const Performance& p) {
  std::string bytes;
  bytes += static_cast<char>(kPerformanceVersion);
  put_number(bytes, p.changes.size());
  put_number(bytes, p.end_samples);
  std::uint64_t at = 0;
  PerformanceTexts texts;
  for (const PerformanceChange& c : p.changes) {
    const bool run = starts_run(c.kind);
    const bool small = run && c.voice == sound::SpeakerVoice::small;
    // The kind takes the low five bits, bit 5 is the loop and bit 6 the small speaker, so kind 1
    // with a loop is 0x21. The decoder refuses bit 7.
    bytes += static_cast<char>(static_cast<std::uint8_t>(c.kind) | (c.loop ? 1 << 5 : 0) |
                               (small ? 1 << 6 : 0));
    put_number(bytes, c.at_sample - at);
    at = c.at_sample;
    // Leaves texts as it was, so the next run is compared with the last run started, whatever
    // changes lie between.
    if (!run) continue;
    std::uint32_t mask = 0;
    // One bit for each text that differs from the previous run's, and just those are written: if
    // the third alone changed, the mask is 4.
    for (std::size_t k = 0; k < texts.size(); ++k) mask |= (c.texts[k] != texts[k] ? 1u : 0u) << k;
    put_number(bytes, mask);
    for (std::size_t k = 0; k < texts.size(); ++k) {
      if (mask & (1u << k)) put_text(bytes, c.texts[k]);
    }
    texts = c.texts;
    // Stored one higher so that 0 can mean no tone; widened to 64 bits first, so the largest tone
    // number does not wrap to 0.
    put_number(bytes, c.from_tone ? std::uint64_t{*c.from_tone} + 1 : 0);
    put_number(bytes, c.skip_samples);
  }
  bytes += static_cast<char>(kPerformanceEnd);
  return base64url(bytes);
}

// Gives either a performance and an empty message, or no performance and the reason. Characters
// are turned into bytes first; up to six bits left at the end make no byte and are dropped.
DecodedPerformance decode_performance(std::string_view text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::size_t value = kBase64.find(text[k]);
    if (value == std::string_view::npos) {
      return {std::nullopt, "it has foreign bytes: character " + std::to_string(k + 1) +
                                " is not one of a performance's"};
    }
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  Reader r(bytes);
  if (r.at_end()) return {std::nullopt, "it is empty"};
  // Read before everything else, because the layout of the rest depends on it.
  const std::uint8_t version = r.byte();
  if (version != kPerformanceVersion) {
    return {std::nullopt, "it is of version " + std::to_string(version) +
                              ", which this page does not know (it reads version " +
                              std::to_string(kPerformanceVersion) + ")"};
  }
  Performance p;
  const auto changes = static_cast<std::size_t>(r.number("a count of changes", kMaxPerformanceChanges));
  p.end_samples = r.number("a length in samples", kMaxPerformanceSamples);
  PerformanceTexts texts;
  std::uint64_t at = 0;
  for (std::size_t k = 0; k < changes && !r.failed(); ++k) {
    r.set_change(k + 1);
    if (r.at_end()) {
      r.cut_short();
      break;
    }
    // Tells a count that is too high from text that was cut off. This works as long as the end
    // mark differs from the first byte of every valid change.
    if (r.peek() == kPerformanceEnd) {
      r.fail("it has a wrong count: " + std::to_string(changes) + " changes are announced, " +
             std::to_string(k) + " follow");
      break;
    }
    const std::uint8_t head = r.byte();
    PerformanceChange c;
    if ((head & 0x1F) >= kChangeKinds || (head & 0x80) != 0) {
      r.fail("it has a bad number: a change of kind " + std::to_string(head & 0x1F) +
             ", which is none (change " + std::to_string(k + 1) + ")");
      break;
    }
    c.kind = static_cast<ChangeKind>(head & 0x1F);
    c.loop = (head & 0x20) != 0;
    c.voice = (head & 0x40) != 0 ? sound::SpeakerVoice::small : sound::SpeakerVoice::ideal;
    // The limit is what remains up to the end, so at cannot pass end_samples without a fault, and
    // the subtraction does not wrap at the next change.
    at += r.number("a change's sample", p.end_samples - at);
    c.at_sample = at;
    if (starts_run(c.kind)) {
      const auto mask = static_cast<std::uint32_t>(r.number("a mask of texts", 0x1FF));
      // Texts not in the mask keep the values of the run before, mirroring the encoder.
      for (std::size_t t = 0; t < texts.size(); ++t) {
        if (mask & (1u << t)) texts[t] = r.text();
      }
      c.texts = texts;
      const std::uint64_t from = r.number("a tone", 0xFFFFFFFFull);
      if (from > 0) c.from_tone = static_cast<std::uint32_t>(from - 1);
      c.skip_samples = r.number("a count of samples", kMaxPerformanceSamples);
    } else if ((head & 0x40) != 0) {
      r.fail("it has a bad number: a voice on a change that starts no run (change " +
             std::to_string(k + 1) + ")");
    }
    p.changes.push_back(std::move(c));
  }
  if (!r.failed()) {
    // The faults from here on belong to no change, so the number is taken out of their messages.
    r.set_change(0);
    const std::uint8_t end = r.byte();
    if (!r.failed() && end != kPerformanceEnd) {
      r.fail("it has a wrong count: more than the " + std::to_string(changes) +
             " changes announced follow");
    } else if (!r.failed() && !r.at_end()) {
      r.fail("it has foreign bytes after its end");
    }
  }
  if (r.failed()) return {std::nullopt, r.error()};
  // Applies the rules the number limits above do not cover, such as a skip on a change after the
  // first.
  if (std::string fault = performance_fault(p); !fault.empty()) return {std::nullopt, std::move(fault)};
  return {std::move(p), ""};
}

// Holds the tests that need the timelines. The pointer of a change that starts no run is not
// looked at and may be null. A start exactly at the run's end is accepted.
std::string tone_fault(const Performance& p, std::span<const sound::SoundTimeline* const> runs) {
  if (runs.size() != p.changes.size()) return "its runs are missing";
  for (std::size_t k = 0; k < p.changes.size(); ++k) {
    const PerformanceChange& c = p.changes[k];
    if (!starts_run(c.kind)) continue;
    if (runs[k] == nullptr) return "its runs are missing";
    if (c.from_tone && !tone_start_ms(*runs[k], *c.from_tone)) {
      return "it has a bad number: tone " + std::to_string(*c.from_tone) +
             ", which its run does not have (change " + std::to_string(k + 1) + ")";
    }
    if (start_sample(c, *runs[k]) > runs[k]->end_ms * kSamplesPerMs) {
      return "it has a bad number: a skip of " + std::to_string(c.skip_samples) +
             " samples, past its run's end (change " + std::to_string(k + 1) + ")";
    }
  }
  return "";
}

PerformanceRenderer::PerformanceRenderer(const Performance& performance,
                                         std::span<const sound::SoundTimeline* const> runs)
    : performance_(performance), runs_(runs) {}

// A stop drops the renderer. A change that starts no run sets the loop alone, which counts when
// the pass now playing ends. A run start replaces the renderer, then moves it to the tone and on
// by the skip.
void PerformanceRenderer::apply(const PerformanceChange& change, const sound::SoundTimeline* run) {
  if (change.kind == ChangeKind::stop) {
    renderer_.reset();
    return;
  }
  loop_ = change.loop;
  if (!starts_run(change.kind)) return;
  run_ = run;
  voice_ = change.voice;
  renderer_.emplace(*run_, kPerformanceRateHz, voice_);
  // As the page starts a run from a tone: a tone at 0 ms is its first sample.
  const std::uint64_t ms = change.from_tone ? tone_start_ms(*run_, *change.from_tone).value_or(0) : 0;
  if (ms > 0) renderer_->skip_to_ms(ms);
  // The skipped samples are rendered and thrown away in pieces: 10000 go as 4096, 4096 and 1808.
  // With no skip the buffer is empty and the loop does not run.
  std::vector<float> scratch(std::min<std::uint64_t>(change.skip_samples, 4096));
  for (std::uint64_t left = change.skip_samples; left > 0;) {
    const std::size_t count = std::min<std::uint64_t>(left, scratch.size());
    const std::size_t got = renderer_->render(std::span<float>(scratch).first(count));
    // The run has ended before the skip was used up; without this the loop would not finish.
    if (got == 0) break;
    left -= got;
  }
}

// Fills the whole of out, with silence once no run is left, and so returns its size.
std::size_t PerformanceRenderer::render_run(std::span<float> out) {
  std::size_t filled = 0;
  while (filled < out.size() && renderer_) {
    filled += renderer_->render(out.subspan(filled));
    if (filled == out.size()) break;
    // The pass has ended: as the page's player, it starts over or ends.
    if (loop_ && renderer_->length_samples() > 0) {
      // A repeated pass begins at the run's first sample, not at the tone or skip the change gave.
      // The length test above keeps an empty run from restarting without end.
      renderer_.emplace(*run_, kPerformanceRateHz, voice_);
    } else {
      renderer_.reset();
    }
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(filled), out.end(), 0.0f);
  return out.size();
}

// Cuts the block at the changes, so one takes effect on its exact sample: a block of 512 with a
// change at 100 is played as 100 and then 412. Returns less than asked for at the performance's
// end, and 0 after it.
std::size_t PerformanceRenderer::render(std::span<float> out) {
  const std::vector<PerformanceChange>& changes = performance_.changes;
  const std::uint64_t end = performance_.end_samples;
  std::size_t written = 0;
  while (written < out.size() && rendered_ < end) {
    // Applies everything due, including several changes at one sample. A change at the very end is
    // not applied, as the outer loop has stopped by then.
    for (; next_ < changes.size() && changes[next_].at_sample <= rendered_; ++next_) {
      apply(changes[next_], runs_[next_]);
    }
    // The changes due are already behind next_, so the limit lies beyond rendered_ and each round
    // makes progress.
    const std::uint64_t limit = next_ < changes.size() ? std::min(changes[next_].at_sample, end) : end;
    const std::size_t count = std::min<std::uint64_t>(out.size() - written, limit - rendered_);
    render_run(out.subspan(written, count));
    written += count;
    rendered_ += count;
  }
  return written;
}

// Follows the timelines by arithmetic, without rendering. It takes the stretches between changes
// in turn and writes the calls heard in each, with times rounded down to the millisecond.
std::vector<sound::TimedCall> performance_calls(const Performance& p,
                                                std::span<const sound::SoundTimeline* const> runs) {
  std::vector<sound::TimedCall> calls;
  const auto call_at = [&](std::uint64_t sample, sound::SpeakerCall call) {
    calls.push_back({sample / kSamplesPerMs, call});
  };
  const sound::SpeakerCall off{sound::SpeakerCallKind::off, 0};
  const sound::SoundTimeline* run = nullptr;
  // The output sample where the pass playing has (or would have had) its
  // first sample, and its length.
  std::int64_t pass_at = 0;
  std::uint64_t length = 0;
  bool loop = false;
  bool sounding = false;
  // The run's calls heard in output samples [from, to), from a pass at pass_at.
  const auto play = [&](std::uint64_t from, std::uint64_t to) {
    while (run != nullptr && from < to) {
      // A pass skipped past its end (a hand-made link can ask for that) has
      // ended where it starts, as the renderer finds it.
      const auto pass_end = static_cast<std::uint64_t>(
          std::max(pass_at + static_cast<std::int64_t>(length), static_cast<std::int64_t>(from)));
      const std::uint64_t until = std::min(to, pass_end);
      // The call sounding at from, then those that come before until.
      if (until > from) {
        // The last call at or before from is already sounding there, so it is written again at
        // from, ahead of later calls. A run entered in the middle of a tone thus begins with that
        // tone. This needs the timeline in time order.
        const sound::TimedCall* sounding_call = nullptr;
        for (const sound::TimedCall& c : run->calls) {
          const std::int64_t at = pass_at + static_cast<std::int64_t>(c.time_ms * kSamplesPerMs);
          if (at <= static_cast<std::int64_t>(from)) {
            sounding_call = &c;
          } else if (at < static_cast<std::int64_t>(until)) {
            if (sounding_call != nullptr) {
              call_at(from, sounding_call->call);
              sounding_call = nullptr;
            }
            call_at(static_cast<std::uint64_t>(at), c.call);
          }
        }
        if (sounding_call != nullptr) call_at(from, sounding_call->call);
      }
      sounding = true;
      // Returns while the pass still has samples left. If the pass ends exactly at to, the code
      // goes on, so that its end is dealt with now.
      if (until == to && until < pass_end) return;
      // The pass has ended by to: it starts over or ends.
      if (loop && length > 0) {
        // The next pass starts where this one ended. An empty run does not get here, since it
        // would repeat at the same sample for ever.
        pass_at = static_cast<std::int64_t>(pass_end);
      } else {
        call_at(pass_end, off);
        run = nullptr;
        sounding = false;
      }
      from = until;
    }
  };
  // Runs once more than there are changes, to play the stretch from the last change to the end.
  // The stretch before the first change has no run and writes nothing.
  for (std::size_t k = 0; k <= p.changes.size(); ++k) {
    const std::uint64_t at = k < p.changes.size() ? p.changes[k].at_sample : p.end_samples;
    const std::uint64_t from = k == 0 ? 0 : p.changes[k - 1].at_sample;
    play(from, at);
    if (k == p.changes.size()) break;
    const PerformanceChange& c = p.changes[k];
    if (c.kind == ChangeKind::stop) {
      // If the run has already ended by itself its off is written, so the stop adds no second one.
      if (sounding) call_at(at, off);
      run = nullptr;
      sounding = false;
      continue;
    }
    loop = c.loop;
    if (!starts_run(c.kind)) continue;
    run = runs[k];
    length = run->end_ms * kSamplesPerMs;
    // Counts back to where the pass would have begun, which can be before the output: a change at
    // sample 1000 that starts 4800 samples into its run gives -3800. That is why pass_at is
    // signed.
    pass_at = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(start_sample(c, *run));
  }
  // A run still playing when the performance ends is turned off there.
  if (sounding) call_at(p.end_samples, off);
  return calls;
}

}  // namespace pelnoro
