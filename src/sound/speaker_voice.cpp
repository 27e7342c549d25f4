#include "sound/speaker_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelnoro::sound {
namespace {

// A Butterworth section's quality factor: the flattest passband, no peak.
constexpr double kButterworthQ = std::numbers::sqrt2 / 2;

// tan(x) for 0 <= x <= 0.4 pi from the series of sine and cosine, term by
// term in a fixed order: the C library's tan may differ in its last bit from
// one system to the next.
double tangent(double x) {
  constexpr int kTerms = 16;
  double sine = 0;
  double cosine = 0;
  double term = 1;  // x^n / n!
  for (int n = 0; n < 2 * kTerms; ++n) {
    if (n > 0) term = term * x / n;
    const int quadrant = n % 4;
    if (quadrant == 0) cosine = cosine + term;
    if (quadrant == 1) sine = sine + term;
    if (quadrant == 2) cosine = cosine - term;
    if (quadrant == 3) sine = sine - term;
  }
  return sine / cosine;
}

double warped(double hz, std::uint32_t rate_hz) {
  return tangent(std::numbers::pi * hz / rate_hz);
}

}  // namespace

std::optional<SpeakerVoice> parse_speaker_voice(std::string_view text) {
  if (text == "ideal") return SpeakerVoice::ideal;
  if (text == "small") return SpeakerVoice::small;
  return std::nullopt;
}

double small_speaker_high_hz(std::uint32_t rate_hz) {
  return std::min(kSmallSpeakerHighHz, kSmallSpeakerHighestCornerShare * rate_hz);
}

double small_speaker_response(double hz, std::uint32_t rate_hz) {
  const double w = warped(hz, rate_hz);
  const double high = w / warped(kSmallSpeakerLowHz, rate_hz);
  const double low = w / warped(small_speaker_high_hz(rate_hz), rate_hz);
  const double h = high * high / std::sqrt(1 + high * high * high * high);
  const double l = 1 / std::sqrt(1 + low * low * low * low);
  return kSmallSpeakerGain * h * l;
}

double SmallSpeaker::Section::step(double x) {
  const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

SmallSpeaker::SmallSpeaker(std::uint32_t rate_hz) {
  // The bilinear transform of s^2 / (s^2 + s/Q + 1) and 1 / (s^2 + s/Q + 1),
  // each corner pre-warped so that it lands where it is named.
  const double kh = warped(kSmallSpeakerLowHz, rate_hz);
  const double nh = 1 / (1 + kh / kButterworthQ + kh * kh);
  high_pass_ = {nh, -2 * nh, nh, 2 * (kh * kh - 1) * nh, (1 - kh / kButterworthQ + kh * kh) * nh};
  const double kl = warped(small_speaker_high_hz(rate_hz), rate_hz);
  const double nl = 1 / (1 + kl / kButterworthQ + kl * kl);
  const double b0 = kl * kl * nl * kSmallSpeakerGain;
  low_pass_ = {b0, 2 * b0, b0, 2 * (kl * kl - 1) * nl, (1 - kl / kButterworthQ + kl * kl) * nl};
}

void SmallSpeaker::process(std::span<float> samples) {
  for (float& sample : samples) {
    sample = static_cast<float>(low_pass_.step(high_pass_.step(sample)));
  }
}

}  // namespace pelnoro::sound
