// PELNORO_AUDIO=none: silence, timed in real time, so that the run takes as
// long as its tones would sound.
#pragma once

#include "sound/output.h"

namespace pelnoro::platform {

sound::OpenedOutput open_none(const sound::AudioSpec& spec);

}  // namespace pelnoro::platform
