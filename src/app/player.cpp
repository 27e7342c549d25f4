/*
 * Plays the computed sequence on the speaker, blocking through each tone; a failing conversion
 * ends the run there.
 */
#include "app/player.h"

#include "app/speaker.h"
#include "app/stop_on_error.h"
#include "frame/checked.h"
#include "frame/wait.h"

namespace pelnoro {

std::uint16_t tone_frequency(Real48 v) {
  return tone_frequency_with<StopOnError>(v);
}

std::uint16_t tone_length(Real48 v_next, Real48 v) {
  return tone_length_with<StopOnError>(v_next, v);
}

// With l nonzero, gt[i + 1] stays inside the table: n = 10000 gives 10000 tones, so the last reads
// gt[10000].
void play_sequence(const GtTable& gt, std::int16_t n, std::int16_t l) {
  const std::int32_t count = tone_count(n, l);
  for (std::int32_t i = 0; i < count; ++i) {
    speaker_tone(tone_frequency(gt[i]));
    wait_ms(l == 0 ? kUniformLengthMs : tone_length(gt[i + 1], gt[i]));
    speaker_off();
  }
}

}  // namespace pelnoro
