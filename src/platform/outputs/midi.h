// PELNORO_AUDIO=file:PATH.mid: the tones as a MIDI file rather than sound,
// replacing PATH whole once the run has ended.
#pragma once

#include "sound/output.h"

namespace pelnoro::platform {

// spec's path names a MIDI file (.mid, .midi).
sound::OpenedOutput open_midi(const sound::AudioSpec& spec);

}  // namespace pelnoro::platform
