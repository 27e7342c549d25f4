/*
 * Waits on the sound output's clock and turns each way the wait can end into a warning report, a
 * break poll or a stop.
 */
#include "frame/wait.h"

#include "frame/frame.h"
#include "sound/audio.h"

namespace pelnoro {

void wait_ms(std::uint16_t ms) {
  if (ms == 0) return;
  switch (sound::audio_wait_ms(ms, os_break_pending)) {
    case sound::WaitEnd::elapsed:
      report_warning(sound::audio_take_message());
      break;
    case sound::WaitEnd::stop_requested:
      poll_os_break();
      break;
    case sound::WaitEnd::failed:
      stop_for_output_failure(sound::audio_take_message());
  }
}

}  // namespace pelnoro
