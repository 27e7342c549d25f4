#include "app/player.h"

#include "app/speaker.h"
#include "frame/checked.h"
#include "frame/wait.h"

namespace pelnoro {
namespace {

constexpr std::int32_t kFrequencyScale = 50;
constexpr std::int32_t kFrequencyBaseHz = 520;
constexpr std::int32_t kLengthScale = 250;
constexpr std::int32_t kLengthCentreMs = 300;
constexpr std::uint16_t kUniformLengthMs = 150;

}  // namespace

std::uint16_t tone_frequency(Real48 v) {
  const Real48 p = checked::real_mul(v, real_from_int(kFrequencyScale));
  const std::int32_t t = checked::trunc_real(p);
  // The low 16 bits of the sum: negative and large values wrap.
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(t) +
                                    static_cast<std::uint32_t>(kFrequencyBaseHz));
}

std::uint16_t tone_length(Real48 v_next, Real48 v) {
  const Real48 s = checked::real_add(v_next, v);
  const Real48 w = arctan(s);
  const Real48 q = checked::real_div(checked::real_mul(w, real_from_int(kLengthScale)), kHalfPi);
  const Real48 d = checked::real_sub(real_from_int(kLengthCentreMs), q);
  return static_cast<std::uint16_t>(checked::trunc_real(d));
}

void play_sequence(const GtTable& gt, std::int16_t n, std::int16_t l) {
  // Never read beyond the table, whatever n the caller passes.
  const std::int32_t last = sequence_last(n);
  if (l == 0) {
    for (std::int32_t i = 0; i <= last; ++i) {
      speaker_tone(tone_frequency(gt[i]));
      wait_ms(kUniformLengthMs);
      speaker_off();
    }
    return;
  }
  for (std::int32_t i = 0; i < last; ++i) {
    speaker_tone(tone_frequency(gt[i]));
    wait_ms(tone_length(gt[i + 1], gt[i]));
    speaker_off();
  }
}

}  // namespace pelnoro
