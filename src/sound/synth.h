// The emulated speaker's sound as samples at one rate, band-limited: every
// edge of the timer's square wave (and every switch of the speaker on or off)
// is placed at its exact time as a windowed-sinc step, so the square's
// harmonics above the output's band are filtered out before sampling instead
// of folding back as aliases.
//
// Time is kept exactly: the program's events happen at whole emulated ms;
// the sample at index k is at k / rate_hz seconds; edges are tracked as a
// whole sample index plus a remainder in 1 / (2^20 * 1000 * kTimerInputHz) of
// a sample, so no rounding builds up over any run. The finer remainder (a
// whole ms needs only 1 / (1000 * kTimerInputHz)) leaves room for times and
// timer ticks of other lengths: an instrument's tones at a host's tempo, and
// its timer transposed.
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
  // A point in time as a sample position: whole + rest / kPositionDenominator.
  struct Position {
    std::uint64_t whole = 0;
    std::uint64_t rest = 0;
    friend auto operator<=>(const Position&, const Position&) = default;
  };
  // A whole ms is a whole number of kMsUnits, 1 / (1000 * kTimerInputHz) of
  // a sample; a position's unit is 2^-kFinerBits of one.
  static constexpr std::uint64_t kMsUnits = std::uint64_t{1000} * kTimerInputHz;
  static constexpr int kFinerBits = 20;
  static constexpr std::uint64_t kPositionDenominator = kMsUnits << kFinerBits;

  explicit SquareSynth(std::uint32_t rate_hz, float level = kDefaultSpeakerLevel);

  // The position of time_ms at rate_hz.
  static Position position_of_ms(std::uint64_t time_ms, std::uint32_t rate_hz);
  // p + samples, for samples >= 0, to the nearest unit of a position.
  static Position advanced(Position p, double samples);
  // a + b.
  static Position added(Position a, Position b);
  // The first sample at or after p.
  static std::uint64_t first_sample_at(Position p) { return p.whole + (p.rest != 0 ? 1 : 0); }

  // Back to silence at time 0, keeping the room reserved.
  void reset();
  // Room for renders of up to max_samples at a time: later calls of
  // set_sound, set_sound_at and render_to_sample then never allocate.
  void reserve_room(std::size_t max_samples);

  // Every timer tick from the next edge of the wave on lasts 1 / ratio of its
  // time: the wave sounds ratio times as high. A ratio of 1 is the timer
  // itself, in exact arithmetic.
  // Precondition: 1/64 <= ratio <= 64.
  void set_pitch_ratio(double ratio);

  std::uint32_t rate_hz() const { return rate_hz_; }

  // Waves at or above this rate come out as silence: they lie beyond the band
  // the output reproduces.
  double highest_audible_hz() const;
  // Whether a square of this timer period, at the pitch ratio, is below that rate.
  bool tone_audible(std::uint32_t period_ticks) const;

  // The speaker's sound from time_ms on.
  // Precondition: time_ms >= the time of every earlier call of set_sound and render.
  void set_sound(std::uint64_t time_ms, const SpeakerSound& sound);
  // The same from position at on.
  // Precondition: at >= every earlier call's position, and >= wave_limit().
  void set_sound_at(Position at, const SpeakerSound& sound);

  // The samples before end_sample, from the first not yet written; returns
  // how many were written (at most out.size()). Every change of the sound
  // before sample_limit(end_sample) must have been set: the wave is then
  // followed up to there.
  std::size_t render_to_sample(std::uint64_t end_sample, std::span<float> out);
  // Where the samples before end_sample stop depending on the sound.
  static Position sample_limit(std::uint64_t end_sample) {
    return {end_sample + kStepHalfWidth - 1, 0};
  }
  // How far the wave has been followed: a change of the sound can be set
  // at this position or later.
  Position wave_limit() const { return wave_limit_; }
  // Samples written so far.
  std::uint64_t emitted() const { return emitted_; }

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
  Position position_of(std::uint64_t time_ms) const;
  // The length of ticks of the timer at the pitch ratio, as a position.
  Position ticks_length(std::uint32_t ticks) const;
  void update_half_periods();
  Position after_half_period(Position p) const;
  void run_wave_until(Position limit);
  void step_to(Position at, double level);
  double wave_level() const;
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

  // The pitch ratio, exactly 1 for the timer itself.
  double pitch_ratio_ = 1;
  // The lengths of the high and the low half of the wave's period at the
  // pitch ratio, for period_ticks_ (recomputed when either changes).
  Position half_length_[2];
  std::uint32_t half_length_period_ = 0;
  double half_length_ratio_ = 0;
  Position wave_limit_;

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
