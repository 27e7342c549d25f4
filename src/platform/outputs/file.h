// PELNORO_AUDIO=file[,rate=HZ]:PATH: the sound rendered into a sound file
// (its format told by the name's extension), as fast as it can be written,
// replacing PATH whole once the run has ended.
#pragma once

#include "sound/output.h"

namespace pelnoro::platform {

sound::OpenedOutput open_file(const sound::AudioSpec& spec);

}  // namespace pelnoro::platform
