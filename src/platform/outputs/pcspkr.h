// PELNORO_AUDIO=pcspkr[:DEVICE]: a real PC speaker (pcspkr_device.h), timed
// by absolute monotonic deadlines. The speaker is silenced however the run
// ends: finish, and the output's destruction, always send silence.
#pragma once

#include <memory>

#include "platform/outputs/pcspkr_device.h"
#include "sound/output.h"

namespace pelnoro::platform {

// The first usable speaker device, or the event device or console given.
sound::OpenedOutput open_pcspkr(const sound::AudioSpec& spec);

// The output on a device already open.
std::unique_ptr<sound::Output> make_pcspkr_output(std::unique_ptr<ToneDevice> device);

}  // namespace pelnoro::platform
