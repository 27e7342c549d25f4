// PELNORO_AUDIO=pulse[,rate=HZ]: system audio through a PulseAudio-speaking
// sound server (pulse_stream.h), paced by the server while it plays. If the
// server goes away or stalls, the remaining tones are timed by the clock in
// silence from where the sound was last heard, and the run ends normally
// with one warning.
#pragma once

#include "platform/outputs/options.h"

namespace pelnoro::platform {

OpenedOutput open_pulse(const AudioSpec& spec);

// True once an open in this process found a sound server that took the
// connection but never answered: another client of the same server would
// wait as long again.
bool pulse_server_unanswering();

}  // namespace pelnoro::platform
