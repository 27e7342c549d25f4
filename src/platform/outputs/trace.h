// PELNORO_AUDIO=trace:PATH: one line per speaker call, "T tone HZ" or "T off"
// with T the emulated time in whole ms since the first call, written as fast
// as the run goes and replacing PATH whole once the run has ended.
#pragma once

#include "sound/output.h"

namespace pelnoro::platform {

sound::OpenedOutput open_trace(const sound::AudioSpec& spec);

}  // namespace pelnoro::platform
