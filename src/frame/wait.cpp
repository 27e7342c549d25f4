#include "frame/wait.h"

#include "frame/frame.h"
#include "platform/audio.h"

namespace pelnoro {

void wait_ms(std::uint16_t ms) {
  if (ms == 0) return;
  switch (platform::audio_wait_ms(ms, os_break_pending)) {
    case platform::WaitEnd::elapsed:
      report_warning(platform::audio_take_message());
      break;
    case platform::WaitEnd::stop_requested:
      poll_os_break();
      break;
    case platform::WaitEnd::failed:
      stop_for_output_failure(platform::audio_take_message());
  }
}

}  // namespace pelnoro
