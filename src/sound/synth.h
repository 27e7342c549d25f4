// The emulated speaker's sound as samples at one rate, band-limited: every
// edge of the timer's square wave (and every switch of the speaker on or off)
// is placed at its exact time as a windowed-sinc step, so the square's
// harmonics above the output's band are filtered out before sampling instead
// of folding back as aliases.
//
// Time is kept exactly: events happen at whole emulated ms; the sample at
// index k is at k / rate_hz seconds; edges are tracked as a whole sample
// index plus a remainder in 1 / (1000 * kTimerInputHz) of a sample, so no
// rounding builds up over any run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sound/pc_speaker.h"
#include "sound/step_table.h"

namespace pelnoro::sound {

// The square's level: its peaks stay below half of full scale even where
// only the fundamental is left (4 / pi of the level) or the overshoot of the
// band-limited edges (about 9%) adds to it.
inline constexpr float kDefaultSpeakerLevel = 0.35f;

class SquareSynth {
 public:
  explicit SquareSynth(std::uint32_t rate_hz, float level = kDefaultSpeakerLevel);

  std::uint32_t rate_hz() const { return rate_hz_; }

  // Waves at or above this rate come out as silence: they lie beyond the band
  // the output reproduces.
  double highest_audible_hz() const;
  // Whether a square of this timer period is below that rate.
  bool tone_audible(std::uint32_t period_ticks) const;

  // The speaker's sound from time_ms on.
  // Precondition: time_ms >= the time of every earlier call of set_sound and render.
  void set_sound(std::uint64_t time_ms, const SpeakerSound& sound);

  // The next samples that the sound known up to until_ms fixes, at most
  // out.size() of them; returns how many were written.
  std::size_t render(std::uint64_t until_ms, std::span<float> out);

  // Like render, but the sound is taken to stay as it is after end_ms, so
  // every sample before end_ms can be written.
  std::size_t render_end(std::uint64_t end_ms, std::span<float> out);

  // Steps that touch no sample from index `sample` on are left out: the
  // samples before it are to be thrown away, and the ones after come out as
  // they would have. Makes skipping into a long run cheap.
  void skip_steps_before(std::uint64_t sample) { skip_before_ = sample; }
  // Follows the wave to time_ms and passes over the samples before it
  // without writing them; returns the samples passed over so far.
  // Precondition: every step before time_ms is left out (its position is at
  // least 2 * kStepHalfWidth samples before skip_steps_before's sample), and
  // no sample has been rendered.
  std::uint64_t skip_to(std::uint64_t time_ms);

  // Samples from time 0 up to (not including) time_ms at rate_hz.
  static std::uint64_t samples_before(std::uint64_t time_ms, std::uint32_t rate_hz);

 private:
  // A point in time as a sample position: whole + rest / kPositionDenominator.
  struct Position {
    std::uint64_t whole = 0;
    std::uint64_t rest = 0;
    friend auto operator<=>(const Position&, const Position&) = default;
  };

  Position position_of(std::uint64_t time_ms) const;
  Position after_ticks(Position p, std::uint32_t ticks) const;
  void run_wave_until(Position limit);
  void step_to(Position at, double level);
  double wave_level() const;
  std::uint32_t half_period_ticks() const;
  std::size_t emit(std::uint64_t limit, std::span<float> out);
  // Room in pending_ up to offset + kTaps samples after emitted_; returns
  // the entry of sample emitted_ + offset.
  float* reserve(std::size_t offset);

  std::uint32_t rate_hz_;
  float level_;
  // Taken at the first step: a synthesiser made only to ask which tones
  // sound never waits for the table (computed at its first use in the
  // browser).
  const StepTable* steps_ = nullptr;

  // The timer's square wave.
  bool running_ = false;
  bool audible_ = false;
  std::uint32_t restarts_ = 0;
  std::uint32_t period_ticks_ = 0;
  std::uint32_t next_period_ticks_ = 0;
  bool high_ = true;
  Position next_edge_;

  // The level the last step went to, in units of level_.
  double target_ = 0;
  std::uint64_t skip_before_ = 0;

  // Step contributions to samples emitted_ onward, from pending_head_ on;
  // every other entry is zero.
  std::vector<float> pending_;
  std::size_t pending_head_ = 0;
  std::uint64_t emitted_ = 0;
  // Levels taken after each step's window: (first sample, level), in order.
  struct Settle {
    std::uint64_t sample;
    double level;
  };
  std::vector<Settle> settles_;
  std::size_t settles_head_ = 0;
  double settled_ = 0;
};

// Samples in -1..1 as 16-bit PCM, rounded to nearest and clipped; here so
// that the compiler vectorises it with the synthesiser's loops.
// Precondition: out holds in.size() entries; every |in[i]| < 65536.
void to_pcm16(std::span<const float> in, std::int16_t* out);

}  // namespace pelnoro::sound
