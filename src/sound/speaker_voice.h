// The voice the rendered wave is heard in: `ideal`, the timer's square wave as
// the synthesiser makes it, flat over the whole band; or `small`, as a small
// PC speaker in its metal case gives it back: the cone cannot move air below
// about 120 Hz, and its mass and the case damp everything above about
// 4.5 kHz.
//
// The small speaker is two second-order Butterworth sections (a high-pass at
// kSmallSpeakerLowHz, then a low-pass at kSmallSpeakerHighHz) made digital by
// the bilinear transform, and a fixed gain. Only IEEE additions,
// multiplications, divisions and square roots are used, each rounded on its
// own (the file is built without contraction into fused operations), so every
// machine and the page give the same samples bit for bit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelnoro::sound {

enum class SpeakerVoice { ideal, small };

// "ideal" or "small"; anything else is not a voice.
std::optional<SpeakerVoice> parse_speaker_voice(std::string_view text);

// The corners of the small speaker's band.
inline constexpr double kSmallSpeakerLowHz = 120;
inline constexpr double kSmallSpeakerHighHz = 4500;
// The low-pass corner never comes nearer the top of a low rate's band than
// this share of the rate: the bilinear transform cannot place it beyond half.
inline constexpr double kSmallSpeakerHighestCornerShare = 0.4;
// The gain in the passband, -6 dB: a small speaker is the quieter voice, and
// the filters' overshoot needs the room. The sum of the magnitudes of their
// impulse response, the most they can amplify any wave, stays under 1.3 at
// every rate an output takes, so no wave up to 0.77 of full scale (the
// synthesiser's stay well below) can drive them past full scale.
inline constexpr double kSmallSpeakerGain = 0.5;

// How long the speaker takes to forget what it heard: its slowest pole, the
// high-pass's, decays by e in about 1.9 ms, so after this a difference in
// its state is far below the last bit of a double.
inline constexpr std::uint64_t kSmallSpeakerSettleMs = 300;

// The low-pass corner at rate_hz.
double small_speaker_high_hz(std::uint32_t rate_hz);

// The documented response of the small speaker at hz, for rate_hz, as a
// gain: with w(f) = tan(pi f / rate_hz),
//   kSmallSpeakerGain * H(w(hz) / w(low)) * L(w(hz) / w(high))
// where H(x) = x^2 / sqrt(1 + x^4) and L(x) = 1 / sqrt(1 + x^4). For hz far
// below rate_hz / 2, w(hz) / w(corner) is about hz / corner.
double small_speaker_response(double hz, std::uint32_t rate_hz);

class SmallSpeaker {
 public:
  explicit SmallSpeaker(std::uint32_t rate_hz);

  // Passes samples through the speaker, in place; its state carries over
  // from one call to the next, so blocks of any size give the same samples.
  void process(std::span<float> samples);

 private:
  struct Section {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x);
  };
  Section high_pass_;
  Section low_pass_;
};

}  // namespace pelnoro::sound
