// PELNORO_AUDIO=sdl[,rate=HZ]: system audio through SDL2, which reaches
// PipeWire, PulseAudio, ALSA or JACK. Paced by the device while it plays; if
// it goes away mid-play, the remaining tones are timed by the clock in
// silence and the run ends normally with one warning.
#pragma once

#include "platform/outputs/options.h"

namespace pelnoro::platform {

OpenedOutput open_sdl(const AudioSpec& spec);

}  // namespace pelnoro::platform
