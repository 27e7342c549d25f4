// PELNORO_AUDIO=alsa[,rate=HZ][:DEVICE]: system audio straight to an ALSA
// device (alsa_stream.h), "default" unless named, paced by the device while
// it plays. If the device goes away or stalls, the remaining tones are timed
// by the clock in silence from where the sound was last heard, and the run
// ends normally with one warning.
#pragma once

#include "platform/outputs/options.h"

namespace pelnoro::platform {

OpenedOutput open_alsa(const AudioSpec& spec);

}  // namespace pelnoro::platform
