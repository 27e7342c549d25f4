/*
 * Plays a computed sequence on the speaker: each value sets a tone's frequency, wait_ms holds it,
 * and the speaker is switched off before the next.
 */
#include "app/player.h"

#include "app/speaker.h"
#include "app/stop_on_error.h"
#include "frame/checked.h"
#include "frame/wait.h"

namespace pelnoro {
namespace {

constexpr std::int32_t kLengthScale = 250;
constexpr std::int32_t kLengthCentreMs = 300;
constexpr std::uint16_t kUniformLengthMs = 150;

}  // namespace

std::uint16_t tone_frequency(Real48 v) {
  return tone_frequency_with<StopOnError>(v);
}

// The length is 300 - 250 * arctan(sum) / (pi / 2): 300 ms for a sum of 0, nearing 50 ms for large
// positive sums and 550 ms for large negative ones.
std::uint16_t tone_length(Real48 v_next, Real48 v) {
  const Real48 s = checked::real_add(v_next, v);
  const Real48 w = arctan(s);
  const Real48 q = checked::real_div(checked::real_mul(w, real_from_int(kLengthScale)), kHalfPi);
  const Real48 d = checked::real_sub(real_from_int(kLengthCentreMs), q);
  return static_cast<std::uint16_t>(checked::trunc_real(d));
}

void play_sequence(const GtTable& gt, std::int16_t n, std::int16_t l) {
  const std::int32_t count = tone_count(n, l);
  for (std::int32_t i = 0; i < count; ++i) {
    speaker_tone(tone_frequency(gt[i]));
    wait_ms(l == 0 ? kUniformLengthMs : tone_length(gt[i + 1], gt[i]));
    speaker_off();
  }
}

}  // namespace pelnoro
